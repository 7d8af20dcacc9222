// The page's side of the instance locks (web_instance_lock.cpp): Web Locks
// of the page's origin, held until released or until the tab goes.
mergeInto(LibraryManager.library, {
  // Objects here are written out as literals: the maps are made at start.
  $KorvexWebLocks__postset: 'KorvexWebLocks.held = new Map();',
  $KorvexWebLocks: {
    held: null, // token -> the function that lets the lock go
    nextToken: 1,
  },

  korvex_web_lock_request__deps: ['$KorvexWebLocks'],
  korvex_web_lock_request__proxy: 'sync',
  korvex_web_lock_request__sig: 'vii',
  korvex_web_lock_request: function(pszName, pRequest) {
    var name = UTF8ToString(pszName);
    if (!navigator.locks) {
      // No Web Locks (an insecure page): tabs cannot be told apart, and
      // each is the first copy.
      _korvex_web_lock_answer(pRequest, KorvexWebLocks.nextToken++);
      return;
    }
    navigator.locks.request(name, {ifAvailable: true}, function(lock) {
      if (!lock) {
        _korvex_web_lock_answer(pRequest, 0);
        return;
      }
      var nToken = KorvexWebLocks.nextToken++;
      var held = new Promise(function(resolve) { KorvexWebLocks.held.set(nToken, resolve); });
      _korvex_web_lock_answer(pRequest, nToken);
      return held;
    }).catch(function() { _korvex_web_lock_answer(pRequest, 0); });
  },

  korvex_web_lock_release__deps: ['$KorvexWebLocks'],
  korvex_web_lock_release__proxy: 'sync',
  korvex_web_lock_release__sig: 'vi',
  korvex_web_lock_release: function(nToken) {
    var release = KorvexWebLocks.held.get(nToken);
    KorvexWebLocks.held.delete(nToken);
    if (release) release();
  },
});
