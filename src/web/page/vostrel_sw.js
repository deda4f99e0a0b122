// The site's own service worker. It gives every response of the site the two headers that
// make the pages cross-origin isolated (where the server cannot send them, as on most
// static hosts), and keeps the site's files, so that the pages work offline after their
// first load. The network comes first, so a new build is seen at once; the kept copy
// answers when the network does not.
'use strict';

const CACHE = 'vostrel-site-1';
const SITE_FILES = [
  './', 'index.html', 'show.html', 'player.html', 'style.css', 'player.css', 'vostrel_host.js', 'show.js', 'player.js',
  'audio_worklet.js', 'vostrel.js', 'vostrel.wasm', 'vostrel.worker.js', 'default/vostrelk.dat', 'default/vostrel1.dat',
];

function isolated(response) {
  if (response.status === 0) return response;  // opaque: nothing can be added
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('install', (event) => {
  // A file that is not there (a build without the default content) is left out.
  event.waitUntil(caches.open(CACHE).then((cache) =>
    Promise.all(SITE_FILES.map((f) => cache.add(new Request(f, { cache: 'no-cache' })).catch(() => {}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('vostrel-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The cache's copy is looked up without the query, so show.html?autostart=1 finds it too.
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok && !request.headers.has('range')) {
        await cache.put(stripQuery(request), response.clone());
      }
      return isolated(response);
    } catch (e) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return isolated(kept);
      throw e;
    }
  })());
});

function stripQuery(request) {
  const url = new URL(request.url);
  url.search = '';
  return new Request(url.href);
}
