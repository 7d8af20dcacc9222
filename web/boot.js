// Starts the updater in the page, once the page can run it: threads need a
// secure page that is isolated from other origins.
'use strict';

window.KORVEX_PAGE_TEXTS = {
  insecure: 'This page must be opened over https:// or from localhost: browsers give ' +
    'MIDI devices and the updater\'s threads only to secure pages.',
  notIsolated: 'This page must be served with the headers "Cross-Origin-Opener-Policy: ' +
    'same-origin" and "Cross-Origin-Embedder-Policy: require-corp": the updater\'s threads ' +
    'need them. See docs/web.md (Hosting) for a server that sends them.',
  noWebMidi: 'This browser has no Web MIDI, so it cannot reach MIDI devices. Open this page ' +
    'in a Chromium-based browser (Chrome, Edge, Opera) to update a Korvex.',
  accessRefused: 'MIDI access was refused. Allow this site to use MIDI devices (with System ' +
    'Exclusive messages) in the browser\'s site settings, then press Rescan Device.',
  accessFailed: function(error) {
    return 'The browser could not open its MIDI devices' +
      (error && error.message ? ' (' + error.message + ')' : '') +
      '. Check that the Korvex is connected and that no other program holds its ports, ' +
      'then press Rescan Device.';
  },
  ended: 'The updater has ended. Reload the page to start it again.',
  failed: 'The updater stopped: ',
};

(function() {
  var texts = window.KORVEX_PAGE_TEXTS;
  var notice = document.getElementById('notice');
  if (!window.isSecureContext) {
    notice.textContent = texts.insecure;
    return;
  }
  if (!window.crossOriginIsolated) {
    notice.textContent = texts.notIsolated;
    return;
  }
  window.Module = {
    onAbort: function(what) { notice.hidden = false; notice.textContent = texts.failed + what; },
  };
  var script = document.createElement('script');
  script.src = 'korvex-web.js';
  document.body.appendChild(script);
})();
