// The service worker: keeps the page's files so that the page opens and plays offline once it
// has been loaded. The cache's name carries the build's version (scripts/web-build.sh writes it
// from the files' contents), so a new build replaces the old files as a whole.
const version = '@VERSION@';
const cacheName = `tavix-${version}`;
const files = ['./', 'index.html', 'bench.html', 'page.js', 'page.css', 'player.js', 'engine.js',
  'ui-link.js', 'worklet.js', 'tavix.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('tavix-') && n !== cacheName)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The kept copy first (the files of one version belong together), the network for the rest.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(cacheName)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
