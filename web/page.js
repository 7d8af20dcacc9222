// The page's side of the window (web_window.cpp, main.cpp): it builds the
// dialogs from their templates, shows what the window's thread tells it and
// reports what the user does. It runs on the page's main thread and never
// waits for the program.
mergeInto(LibraryManager.library, {
  $KorvexPage__deps: ['$KorvexWebMidi'],
  $KorvexPage: {
    dialogs: {},      // template id -> {root, client, controls: {id: element}}
    aboutItem: '',
    accessAsked: false,
    accessPending: false,
    ended: false, // the dialog has gone: only the notice is left

    MAIN: 103,
    ABOUT: 100,
    IDOK: 1,
    IDCANCEL: 2,
    IDC_MIDI_IN: 1000,
    IDC_RESCAN: 1004,
    IMAGE_SIZE: 327680,
    EVENT: {Execute: 1, Rescan: 2, Exit: 3, Close: 4, SelChange: 5, ErrorBoxClosed: 6,
            AccessFailed: 7, QuestionClosed: 8},
    askBeforeLeaving: false, // the device's flash is being written

    post: function(nKind, nId, nValue, text) {
      var pText = 0;
      if (text) {
        var nSize = lengthBytesUTF8(text) + 1;
        pText = _malloc(nSize);
        stringToUTF8(text, pText, nSize);
      }
      _korvex_page_event(nKind, nId || 0, nValue || 0, pText);
      if (pText) _free(pText);
    },
    texts: function() { return window.KORVEX_PAGE_TEXTS; },
    control: function(nId) { return KorvexPage.dialogs[KorvexPage.MAIN].controls[nId]; },
    // A dialog's caption bar: its title and, for the main dialog, the close box.
    frame: function(root, caption, bCloseBox) {
      var bar = document.createElement('div');
      bar.className = 'caption';
      var title = document.createElement('h1');
      title.textContent = caption;
      bar.appendChild(title);
      if (bCloseBox) {
        var close = document.createElement('button');
        close.type = 'button';
        close.className = 'close-box';
        close.setAttribute('aria-label', 'Close');
        close.textContent = '\u00d7';
        close.addEventListener('click', function() { KorvexPage.post(KorvexPage.EVENT.Exit); });
        bar.appendChild(close);
      }
      root.appendChild(bar);
      return title;
    },
    // "Text(&A)...": the letter after & underlined, as a menu shows it.
    mnemonic: function(element, text) {
      var at = text.indexOf('&');
      if (at < 0 || at + 1 >= text.length) { element.textContent = text; return; }
      element.append(text.slice(0, at));
      var u = document.createElement('u');
      u.textContent = text[at + 1];
      element.append(u, text.slice(at + 2));
    },
    // MIDI access is asked for on a user's gesture; done(granted) follows
    // once the browser has answered.
    askAccess: function(done) {
      var texts = KorvexPage.texts();
      if (!navigator.requestMIDIAccess) {
        KorvexPage.post(KorvexPage.EVENT.AccessFailed, 0, 0, texts.noWebMidi);
        done(false);
        return;
      }
      KorvexPage.accessPending = true;
      navigator.requestMIDIAccess({sysex: true}).then(function(access) {
        KorvexPage.accessPending = false;
        // Without SysEx no update can be sent: as good as refused.
        if (!access.sysexEnabled) {
          KorvexPage.post(KorvexPage.EVENT.AccessFailed, 0, 0, texts.accessRefused);
          done(false);
          return;
        }
        KorvexWebMidi.setAccess(access);
        done(true);
      }, function(error) {
        KorvexPage.accessPending = false;
        var refused = error && (error.name === 'NotAllowedError' || error.name === 'SecurityError');
        KorvexPage.post(KorvexPage.EVENT.AccessFailed, 0, 0,
                        refused ? texts.accessRefused : texts.accessFailed(error));
        done(false);
      });
    },
    // ?simulate: the simulated Korvex is the one device until Rescan Device
    // lists the machine's.
    simulating: function() { return new URLSearchParams(location.search).has('simulate'); },
    onExecute: function() {
      if (KorvexPage.accessPending) return;
      // Before access, the lists hold no Web MIDI port: with ?simulate the
      // update needs none, and none is asked for.
      if (KorvexWebMidi.access || KorvexPage.accessAsked || KorvexPage.simulating()) {
        KorvexPage.post(KorvexPage.EVENT.Execute, 0, 0);
        return;
      }
      KorvexPage.accessAsked = true;
      KorvexPage.askAccess(function(granted) {
        KorvexPage.post(KorvexPage.EVENT.Execute, 0, granted ? 1 : 2);
      });
    },
    onRescan: function() {
      if (KorvexPage.accessPending) return;
      if (KorvexWebMidi.access) {
        KorvexPage.post(KorvexPage.EVENT.Rescan);
        return;
      }
      KorvexPage.accessAsked = true;
      KorvexPage.askAccess(function() { KorvexPage.post(KorvexPage.EVENT.Rescan); });
    },
    openAbout: function() {
      var about = KorvexPage.dialogs[KorvexPage.ABOUT];
      if (about && !KorvexPage.ended && !document.querySelector('dialog[open]'))
        about.root.showModal();
    },
    openMenu: function(event) {
      event.preventDefault();
      var menu = document.getElementById('context-menu');
      menu.style.left = event.clientX + 'px';
      menu.style.top = event.clientY + 'px';
      menu.hidden = false;
      menu.firstChild.focus();
    },
    closeMenu: function() { document.getElementById('context-menu').hidden = true; },
    // A modal box of the dialog: caption, icon, text, a line of detail
    // under it when there is one, and buttons ([text]), the first one
    // focused; onClose(index of the button pressed, -1 when the box was
    // closed otherwise) once it has gone.
    messageBox: function(className, caption, iconText, text, detail, buttonTexts, onClose) {
      var box = document.createElement('dialog');
      box.className = 'dialog message-box ' + className;
      box.setAttribute('role', 'alertdialog');
      KorvexPage.frame(box, caption, false);
      var body = document.createElement('div');
      body.className = 'box-body';
      var icon = document.createElement('span');
      icon.className = 'box-icon';
      icon.setAttribute('aria-hidden', 'true');
      icon.textContent = iconText;
      var paragraph = document.createElement('p');
      paragraph.className = 'box-text';
      paragraph.textContent = text;
      var texts = document.createElement('div');
      texts.className = 'box-texts';
      texts.appendChild(paragraph);
      if (detail) {
        var more = document.createElement('p');
        more.className = 'box-detail';
        more.textContent = detail;
        texts.appendChild(more);
      }
      body.append(icon, texts);
      var buttons = document.createElement('div');
      buttons.className = 'box-buttons';
      var chosen = -1;
      buttonTexts.forEach(function(buttonText, i) {
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = buttonText;
        button.addEventListener('click', function() { chosen = i; box.close(); });
        buttons.appendChild(button);
      });
      box.append(body, buttons);
      box.addEventListener('close', function() {
        box.remove();
        onClose(chosen);
      });
      document.body.appendChild(box);
      box.showModal();
      buttons.firstChild.focus();
    },
    // The firmware file: read here, in the page, and handed to the program;
    // nothing is uploaded. A file of another size is not read at all.
    // The file input itself stays hidden: it would go on naming the last
    // file chosen, also one that was refused; the summary beside the button
    // names the image in use.
    addFirmwareChoice: function(root) {
      var row = document.createElement('div');
      row.className = 'firmware-file';
      var input = document.createElement('input');
      input.type = 'file';
      input.id = 'firmware-file';
      input.hidden = true;
      var button = document.createElement('button');
      button.type = 'button';
      button.id = 'firmware-button';
      button.textContent = 'Firmware file...';
      button.addEventListener('click', function() { input.click(); });
      var summary = document.createElement('output');
      summary.id = 'firmware-summary';
      summary.htmlFor = 'firmware-file';
      row.append(input, button, summary);
      root.appendChild(row);
      input.addEventListener('change', function() {
        var file = input.files[0];
        // Chosen again, the same file is read again.
        input.value = '';
        if (file) KorvexPage.takeFirmware(file);
      });
      // A file dropped on the page is taken as one chosen (the program says
      // "In Progress." during an update); the browser would open it instead,
      // leaving the page.
      var carriesFiles = function(event) {
        return event.dataTransfer && Array.prototype.indexOf.call(event.dataTransfer.types,
                                                                  'Files') >= 0;
      };
      window.addEventListener('dragover', function(event) {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = KorvexPage.ended ? 'none' : 'copy';
      });
      window.addEventListener('drop', function(event) {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        var file = event.dataTransfer.files[0];
        if (file && !KorvexPage.ended) KorvexPage.takeFirmware(file);
      });
    },
    // Reads the firmware file chosen and hands it to the program.
    takeFirmware: function(file) {
      var hand = function(bytes) {
        var nName = lengthBytesUTF8(file.name) + 1;
        var pName = _malloc(nName);
        stringToUTF8(file.name, pName, nName);
        var pData = bytes ? _malloc(bytes.length) : 0;
        if (pData) HEAPU8.set(bytes, pData);
        _korvex_page_firmware(pName, pData, bytes ? bytes.length : Math.min(file.size, 0x7fffffff));
        _free(pName);
        if (pData) _free(pData);
      };
      if (file.size !== KorvexPage.IMAGE_SIZE) { hand(null); return; }
      file.arrayBuffer().then(function(buffer) { hand(new Uint8Array(buffer)); }, function(error) {
        KorvexPage.post(KorvexPage.EVENT.AccessFailed, 0, 0, 'The firmware file "' + file.name +
                        '" cannot be read: ' + ((error && error.message) || error) + '.');
      });
    },
    // The desk shows one thing at a time: a notice, or the dialog.
    showNotice: function(text) {
      var notice = document.getElementById('notice');
      notice.textContent = text;
      notice.hidden = false;
      var main = KorvexPage.dialogs[KorvexPage.MAIN];
      if (main) main.root.hidden = true;
      KorvexPage.ended = true;
    },
  },

  korvex_page_simulate__proxy: 'sync',
  korvex_page_simulate__sig: 'i',
  korvex_page_simulate__deps: ['$KorvexPage'],
  korvex_page_simulate: function() { return KorvexPage.simulating() ? 1 : 0; },

  korvex_page_dialog__deps: ['$KorvexPage'],
  korvex_page_dialog__proxy: 'sync',
  korvex_page_dialog__sig: 'viiii',
  korvex_page_dialog: function(nTemplate, cx, cy, pszCaption) {
    var bMain = nTemplate === KorvexPage.MAIN;
    var root = document.createElement(bMain ? 'section' : 'dialog');
    root.className = 'dialog';
    root.id = 'dialog-' + nTemplate;
    root.hidden = bMain;
    var title = KorvexPage.frame(root, UTF8ToString(pszCaption), bMain);
    var client = document.createElement('div');
    client.className = 'client';
    client.style.setProperty('--cx', cx);
    client.style.setProperty('--cy', cy);
    if (bMain) document.documentElement.style.setProperty('--main-cx', cx);
    root.appendChild(client);
    KorvexPage.dialogs[nTemplate] = {root: root, client: client, title: title, controls: {}};
    document.getElementById('desk').appendChild(root);
  },

  korvex_page_control__deps: ['$KorvexPage'],
  korvex_page_control__proxy: 'sync',
  korvex_page_control__sig: 'viiiiiiiii',
  korvex_page_control: function(nTemplate, nId, nKind, pszText, x, y, cx, cy, bTabStop) {
    var dialog = KorvexPage.dialogs[nTemplate];
    var text = UTF8ToString(pszText);
    var element;
    var box = null; // what is placed, when the control sits in a box of its own
    switch (nKind) {
    case 0: case 1: // push buttons
      element = document.createElement('button');
      element.type = 'button';
      element.textContent = text;
      if (nKind === 1) element.classList.add('default');
      break;
    case 2: // label
      element = document.createElement('span');
      element.textContent = text;
      break;
    case 3: // drop-down list; the template's height is the open list's
      element = document.createElement('select');
      cy = 13;
      break;
    case 4: // the bar, with its percentage over it
      element = document.createElement('progress');
      element.setAttribute('max', '100');
      element.setAttribute('value', '0');
      box = document.createElement('div');
      var percent = document.createElement('span');
      percent.className = 'percent';
      percent.setAttribute('aria-hidden', 'true');
      box.append(element, percent);
      break;
    case 5: // read-only edit without border
      element = document.createElement('input');
      element.readOnly = true;
      element.value = text;
      break;
    default: // picture: the icon
      element = document.createElement('img');
      element.src = 'korvex-updater-32.png';
      element.alt = '';
      break;
    }
    box = box || element;
    box.classList.add('control', 'kind-' + nKind);
    element.dataset.id = nId;
    box.style.setProperty('--x', x);
    box.style.setProperty('--y', y);
    box.style.setProperty('--w', cx);
    box.style.setProperty('--h', cy);
    if (!bTabStop && element.tabIndex >= 0) element.tabIndex = -1;
    dialog.client.appendChild(box);
    if (nId >= 0 && !dialog.controls[nId]) dialog.controls[nId] = element;
  },

  korvex_page_show__deps: ['$KorvexPage'],
  korvex_page_show__proxy: 'sync',
  korvex_page_show__sig: 'vii',
  korvex_page_show: function(pszAboutItem, pszAboutTitle) {
    var main = KorvexPage.dialogs[KorvexPage.MAIN];
    var about = KorvexPage.dialogs[KorvexPage.ABOUT];
    var controls = main.controls;
    controls[KorvexPage.IDOK].addEventListener('click', KorvexPage.onExecute);
    controls[KorvexPage.IDC_RESCAN].addEventListener('click', KorvexPage.onRescan);
    controls[KorvexPage.IDCANCEL].addEventListener('click', function() {
      KorvexPage.post(KorvexPage.EVENT.Exit);
    });
    main.root.querySelectorAll('select').forEach(function(list) {
      list.addEventListener('change', function() {
        KorvexPage.post(KorvexPage.EVENT.SelChange, Number(list.dataset.id), list.selectedIndex);
      });
    });
    KorvexPage.addFirmwareChoice(main.root);
    // The About box: always the plain title; under its lines, the firmware
    // file in use, whole (korvex_page_firmware_shown).
    about.controls[1003].value = UTF8ToString(pszAboutTitle);
    var details = document.createElement('p');
    details.id = 'about-image';
    details.hidden = true;
    about.root.appendChild(details);
    about.controls[KorvexPage.IDOK].addEventListener('click', function() { about.root.close(); });
    // Its menu item, on the dialog's context menu and on F1.
    var menu = document.createElement('div');
    menu.id = 'context-menu';
    menu.setAttribute('role', 'menu');
    menu.hidden = true;
    var item = document.createElement('button');
    item.type = 'button';
    item.setAttribute('role', 'menuitem');
    KorvexPage.mnemonic(item, UTF8ToString(pszAboutItem));
    item.addEventListener('click', function() { KorvexPage.closeMenu(); KorvexPage.openAbout(); });
    menu.appendChild(item);
    document.body.appendChild(menu);
    main.root.addEventListener('contextmenu', KorvexPage.openMenu);
    document.addEventListener('click', function(event) {
      if (!menu.contains(event.target)) KorvexPage.closeMenu();
    });
    document.addEventListener('keydown', function(event) {
      if (event.key === 'F1') {
        event.preventDefault();
        KorvexPage.closeMenu();
        KorvexPage.openAbout();
      } else if (event.key === 'Escape' && !menu.hidden) {
        KorvexPage.closeMenu();
      } else if (event.key === 'Escape' && !document.querySelector('dialog[open]')) {
        KorvexPage.post(KorvexPage.EVENT.Exit);
      }
    });
    // While the device's flash is being written, the browser asks before
    // the tab goes.
    window.addEventListener('beforeunload', function(event) {
      if (!KorvexPage.askBeforeLeaving) return;
      event.preventDefault();
      event.returnValue = '';
    });
    // Closing the tab ends an update as closing the dialog does, and from
    // then on nothing more is sent.
    window.addEventListener('pagehide', function() {
      KorvexWebMidi.close();
      KorvexPage.post(KorvexPage.EVENT.Close);
    });
    document.getElementById('notice').hidden = true;
    main.root.hidden = false;
    controls[KorvexPage.IDOK].focus();
  },

  korvex_page_set_caption__deps: ['$KorvexPage'],
  korvex_page_set_caption__proxy: 'sync',
  korvex_page_set_caption__sig: 'vi',
  korvex_page_set_caption: function(pszCaption) {
    var caption = UTF8ToString(pszCaption);
    document.title = caption;
    KorvexPage.dialogs[KorvexPage.MAIN].title.textContent = caption;
  },

  korvex_page_set_text__deps: ['$KorvexPage'],
  korvex_page_set_text__proxy: 'sync',
  korvex_page_set_text__sig: 'vii',
  korvex_page_set_text: function(nId, pszText) {
    var element = KorvexPage.control(nId);
    if (!element) return;
    if (element.tagName === 'INPUT') element.value = UTF8ToString(pszText);
    else if (element.tagName === 'BUTTON') element.textContent = UTF8ToString(pszText);
  },

  korvex_page_enable__deps: ['$KorvexPage'],
  korvex_page_enable__proxy: 'sync',
  korvex_page_enable__sig: 'vii',
  korvex_page_enable: function(nId, bEnable) {
    var element = KorvexPage.control(nId);
    if (element) element.disabled = !bEnable;
    // The image stays as it is while an update runs: the file choice goes
    // with the lists.
    if (nId === KorvexPage.IDC_MIDI_IN) {
      ['firmware-file', 'firmware-button'].forEach(function(id) {
        var choice = document.getElementById(id);
        if (choice) choice.disabled = !bEnable;
      });
    }
  },

  korvex_page_firmware_shown__deps: ['$KorvexPage'],
  korvex_page_firmware_shown__proxy: 'sync',
  korvex_page_firmware_shown__sig: 'viii',
  korvex_page_firmware_shown: function(pszSummary, pszAboutLine, pszAboutDetails) {
    document.getElementById('firmware-summary').textContent = UTF8ToString(pszSummary);
    var about = KorvexPage.dialogs[KorvexPage.ABOUT];
    about.controls[1006].textContent = UTF8ToString(pszAboutLine);
    var details = document.getElementById('about-image');
    details.textContent = UTF8ToString(pszAboutDetails);
    details.hidden = !details.textContent;
  },

  // The bar's attributes carry its state, so that the page can be watched.
  korvex_page_progress_range__deps: ['$KorvexPage'],
  korvex_page_progress_range__proxy: 'sync',
  korvex_page_progress_range__sig: 'viiii',
  korvex_page_progress_range: function(nId, nLower, nUpper, pszPercent) {
    var bar = KorvexPage.control(nId);
    if (!bar) return;
    var nPos = Math.min(Math.max(Number(bar.dataset.pos || nLower), nLower), nUpper);
    bar.dataset.lower = nLower;
    bar.setAttribute('max', String(nUpper - nLower));
    bar.dataset.pos = nPos;
    bar.setAttribute('value', String(nPos - nLower));
    bar.nextSibling.textContent = UTF8ToString(pszPercent);
  },

  korvex_page_progress_pos__deps: ['$KorvexPage'],
  korvex_page_progress_pos__proxy: 'sync',
  korvex_page_progress_pos__sig: 'viii',
  korvex_page_progress_pos: function(nId, nPos, pszPercent) {
    var bar = KorvexPage.control(nId);
    if (!bar) return;
    bar.dataset.pos = nPos;
    bar.setAttribute('value', String(nPos - Number(bar.dataset.lower || 0)));
    bar.nextSibling.textContent = UTF8ToString(pszPercent);
  },

  korvex_page_list_reset__deps: ['$KorvexPage'],
  korvex_page_list_reset__proxy: 'sync',
  korvex_page_list_reset__sig: 'vi',
  korvex_page_list_reset: function(nId) {
    var list = KorvexPage.control(nId);
    if (list) list.replaceChildren();
  },

  korvex_page_list_add__deps: ['$KorvexPage'],
  korvex_page_list_add__proxy: 'sync',
  korvex_page_list_add__sig: 'vii',
  korvex_page_list_add: function(nId, pszText) {
    var list = KorvexPage.control(nId);
    if (!list) return;
    // An added entry does not select itself: the selection stays.
    var nCurrent = list.options.length === 0 ? -1 : list.selectedIndex;
    list.add(new Option(UTF8ToString(pszText)));
    list.selectedIndex = nCurrent;
  },

  korvex_page_list_select__deps: ['$KorvexPage'],
  korvex_page_list_select__proxy: 'sync',
  korvex_page_list_select__sig: 'vii',
  korvex_page_list_select: function(nId, nIndex) {
    var list = KorvexPage.control(nId);
    if (list) list.selectedIndex = nIndex;
  },

  korvex_page_error_box__deps: ['$KorvexPage'],
  korvex_page_error_box__proxy: 'sync',
  korvex_page_error_box__sig: 'viiii',
  korvex_page_error_box: function(nToken, pszCaption, pszText, pszDetail) {
    KorvexPage.messageBox('error-box', UTF8ToString(pszCaption), '\u00d7', UTF8ToString(pszText),
                          UTF8ToString(pszDetail), ['OK'], function() {
      KorvexPage.post(KorvexPage.EVENT.ErrorBoxClosed, 0, nToken);
    });
  },

  // Continue first: the default, and what Escape and every other way of
  // closing the box answer.
  korvex_page_question__deps: ['$KorvexPage'],
  korvex_page_question__proxy: 'sync',
  korvex_page_question__sig: 'viiii',
  korvex_page_question: function(nToken, pszText, pszContinue, pszStop) {
    KorvexPage.messageBox('question-box', document.title, '!', UTF8ToString(pszText), '',
                          [UTF8ToString(pszContinue), UTF8ToString(pszStop)], function(chosen) {
      KorvexPage.post(KorvexPage.EVENT.QuestionClosed, chosen === 1 ? 1 : 0, nToken);
    });
  },

  // The update has ended under the question: it goes by itself.
  korvex_page_close_question__deps: ['$KorvexPage'],
  korvex_page_close_question__proxy: 'sync',
  korvex_page_close_question__sig: 'v',
  korvex_page_close_question: function() {
    var question = document.querySelector('dialog.question-box[open]');
    if (question) question.close();
  },

  korvex_page_ask_before_leaving__deps: ['$KorvexPage'],
  korvex_page_ask_before_leaving__proxy: 'sync',
  korvex_page_ask_before_leaving__sig: 'vi',
  korvex_page_ask_before_leaving: function(bAsk) { KorvexPage.askBeforeLeaving = !!bAsk; },

  korvex_page_close_boxes__deps: ['$KorvexPage'],
  korvex_page_close_boxes__proxy: 'sync',
  korvex_page_close_boxes__sig: 'v',
  korvex_page_close_boxes: function() {
    document.querySelectorAll('dialog[open]').forEach(function(box) { box.close(); });
  },

  korvex_page_refuse__deps: ['$KorvexPage'],
  korvex_page_refuse__proxy: 'sync',
  korvex_page_refuse__sig: 'vii',
  korvex_page_refuse: function(pszCaption, pszText) {
    document.title = UTF8ToString(pszCaption);
    KorvexPage.showNotice(UTF8ToString(pszText));
  },

  korvex_page_ended__deps: ['$KorvexPage'],
  korvex_page_ended__proxy: 'sync',
  korvex_page_ended__sig: 'v',
  korvex_page_ended: function() {
    KorvexPage.showNotice(KorvexPage.texts().ended);
  },
});
