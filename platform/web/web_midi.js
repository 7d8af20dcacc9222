// The page's side of the Web MIDI backend (web_midi.cpp). Every function
// here runs on the page's main thread, the only place Web MIDI lives; the
// program's threads call them there and wait.
mergeInto(LibraryManager.library, {
  // Objects here are written out as literals: the maps are made at start.
  $KorvexWebMidi__postset: 'KorvexWebMidi.opened = new Map(); KorvexWebMidi.outputs = new Map();',
  $KorvexWebMidi: {
    // Results, as the driver's (platform/midi_driver.h).
    FAILED: 1,
    NO_SUCH_DEVICE: 2,
    ALREADY_OPEN: 4,
    DEVICE_GONE: 8,
    access: null,
    // Per direction (index 1: inputs, 0: outputs) the listed ports; a port
    // that went away keeps its place, marked gone, until the next rescan.
    lists: [[], []],
    opened: null, // input handle -> port
    outputs: null, // output token -> port
    nextToken: 1,
    closed: false,

    ports: function(bInput) {
      var access = KorvexWebMidi.access;
      if (!access) return [];
      var ports = [];
      (bInput ? access.inputs : access.outputs).forEach(function(port) {
        if (port.state === 'connected') ports.push(port);
      });
      return ports;
    },
    // The page has MIDI access now: list its ports and follow them.
    setAccess: function(access) {
      KorvexWebMidi.access = access;
      KorvexWebMidi.rescan();
      access.addEventListener('statechange', function(event) {
        var port = event.port;
        var list = KorvexWebMidi.lists[port.type === 'input' ? 1 : 0];
        var entry = list.find(function(e) { return e.port === port; });
        if (port.state === 'connected') {
          if (!entry) list.push({port: port, gone: false});
          else entry.gone = false;
        } else if (entry) {
          entry.gone = true;
          KorvexWebMidi.opened.forEach(function(p, pHandle) {
            if (p === port) _korvex_web_midi_gone(pHandle);
          });
        }
      });
    },
    rescan: function() {
      for (var bInput = 0; bInput < 2; ++bInput)
        KorvexWebMidi.lists[bInput] = KorvexWebMidi.ports(bInput).map(function(port) {
          return {port: port, gone: false};
        });
    },
    entry: function(bInput, nDeviceId) {
      var list = KorvexWebMidi.lists[bInput ? 1 : 0];
      return nDeviceId >= 0 && nDeviceId < list.length ? list[nDeviceId] : null;
    },
    // The page is going: nothing is sent from now on, and the ports are let go.
    close: function() {
      KorvexWebMidi.closed = true;
      KorvexWebMidi.opened.forEach(function(port) { port.onmidimessage = null; });
      KorvexWebMidi.opened.clear();
      KorvexWebMidi.outputs.forEach(function(port) { if (port.clear) port.clear(); });
      KorvexWebMidi.outputs.clear();
    },
  },

  korvex_web_midi_rescan__deps: ['$KorvexWebMidi'],
  korvex_web_midi_rescan__proxy: 'sync',
  korvex_web_midi_rescan__sig: 'i',
  korvex_web_midi_rescan: function() {
    KorvexWebMidi.rescan();
    return 0;
  },

  korvex_web_midi_count__deps: ['$KorvexWebMidi'],
  korvex_web_midi_count__proxy: 'sync',
  korvex_web_midi_count__sig: 'ii',
  korvex_web_midi_count: function(bInput) {
    return KorvexWebMidi.lists[bInput ? 1 : 0].length;
  },

  korvex_web_midi_name__deps: ['$KorvexWebMidi'],
  korvex_web_midi_name__proxy: 'sync',
  korvex_web_midi_name__sig: 'iiiii',
  korvex_web_midi_name: function(bInput, nDeviceId, pBuffer, nSize) {
    var entry = KorvexWebMidi.entry(bInput, nDeviceId);
    if (!entry) return -1;
    var name = entry.port.name || '';
    stringToUTF8(name, pBuffer, nSize);
    return lengthBytesUTF8(name);
  },

  korvex_web_midi_open_in__deps: ['$KorvexWebMidi'],
  korvex_web_midi_open_in__proxy: 'sync',
  korvex_web_midi_open_in__sig: 'iii',
  korvex_web_midi_open_in: function(nDeviceId, pHandle) {
    var entry = KorvexWebMidi.entry(1, nDeviceId);
    if (KorvexWebMidi.closed || !entry) return KorvexWebMidi.NO_SUCH_DEVICE;
    if (entry.gone) return KorvexWebMidi.DEVICE_GONE;
    var port = entry.port;
    var busy = false;
    KorvexWebMidi.opened.forEach(function(p) { if (p === port) busy = true; });
    if (busy) return KorvexWebMidi.ALREADY_OPEN;
    port.onmidimessage = function(event) {
      var data = event.data;
      var pData = _malloc(data.length);
      if (!pData) return;
      HEAPU8.set(data, pData);
      _korvex_web_midi_receive(pHandle, pData, data.length);
      _free(pData);
    };
    KorvexWebMidi.opened.set(pHandle, port);
    if (port.open) port.open().catch(function() {});
    return 0;
  },

  korvex_web_midi_close_in__deps: ['$KorvexWebMidi'],
  korvex_web_midi_close_in__proxy: 'sync',
  korvex_web_midi_close_in__sig: 'vi',
  korvex_web_midi_close_in: function(pHandle) {
    var port = KorvexWebMidi.opened.get(pHandle);
    if (!port) return;
    port.onmidimessage = null;
    KorvexWebMidi.opened.delete(pHandle);
  },

  korvex_web_midi_open_out__deps: ['$KorvexWebMidi'],
  korvex_web_midi_open_out__proxy: 'sync',
  korvex_web_midi_open_out__sig: 'ii',
  korvex_web_midi_open_out: function(nDeviceId) {
    var entry = KorvexWebMidi.entry(0, nDeviceId);
    if (KorvexWebMidi.closed || !entry) return -KorvexWebMidi.NO_SUCH_DEVICE;
    if (entry.gone) return -KorvexWebMidi.DEVICE_GONE;
    var busy = false;
    KorvexWebMidi.outputs.forEach(function(p) { if (p === entry.port) busy = true; });
    if (busy) return -KorvexWebMidi.ALREADY_OPEN;
    var nToken = KorvexWebMidi.nextToken++;
    KorvexWebMidi.outputs.set(nToken, entry.port);
    return nToken;
  },

  // Our close lets go of the token only: closing a Web MIDI output may drop
  // what it still has to send, and the port is shared by the page anyway.
  korvex_web_midi_close_out__deps: ['$KorvexWebMidi'],
  korvex_web_midi_close_out__proxy: 'sync',
  korvex_web_midi_close_out__sig: 'vi',
  korvex_web_midi_close_out: function(nToken) {
    KorvexWebMidi.outputs.delete(nToken);
  },

  korvex_web_midi_send__deps: ['$KorvexWebMidi'],
  korvex_web_midi_send__proxy: 'sync',
  korvex_web_midi_send__sig: 'iiii',
  korvex_web_midi_send: function(nToken, pData, nCount) {
    var port = KorvexWebMidi.outputs.get(nToken);
    if (KorvexWebMidi.closed || !port) return KorvexWebMidi.FAILED;
    if (port.state !== 'connected') return KorvexWebMidi.DEVICE_GONE;
    try {
      // A copy: Web MIDI takes no view of shared memory.
      port.send(HEAPU8.slice(pData, pData + nCount));
      return 0;
    } catch (e) {
      return e && e.name === 'InvalidStateError' ? KorvexWebMidi.DEVICE_GONE : KorvexWebMidi.FAILED;
    }
  },
});
