#pragma once
// Whether SDL's GL renderer draws in software: its GL names itself a software rasteriser
// (Mesa's llvmpipe, softpipe, swrast). Asked by the GL probe, in a process of its own, so
// that the window's process need not load the GL driver to learn it.

#include <SDL.h>

#include <cctype>
#include <cstring>
#include <string>

namespace platform {

inline bool renderer_draws_in_software(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  if (SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto* get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = get_string != nullptr ? get_string(kGlRenderer) : nullptr;
  if (name == nullptr) return false;
  std::string lower(reinterpret_cast<const char*>(name));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software"})
    if (lower.find(soft) != std::string::npos) return true;
  return false;
}

// The probe's answer, as its exit status.
constexpr int kGlProbeSoftware = 0;
constexpr int kGlProbeHardware = 1;
constexpr int kGlProbeUnknown = 2;

}  // namespace platform
