// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary file page. The program gives it the order of the packs per study language
// and the packs it cannot read (refreshLists), the study language (setPreferredLanguage), the built-in-database switch
// (setLegacySearch) and the drop mask (showDragingMask); the page sends every change back through
// call_device: "SAVE-ORDER", "SET-LANGUAGE", "SET-LEGACY", "REMOVE-ITEM" and "EDIT-ITEM".
// Pack names are file names chosen by anyone: they are only ever written as text.
'use strict';

(function () {
  var LIST_NAMES = { it: '意大利语', fr: '法语', en: '英语', hidden: '隐藏' };
  var LANGUAGES = ['it', 'fr', 'en'];
  var SUFFIX = '.mdx';

  var state = {
    order: {},      // list key -> array of entries {title, for-index, for-mainpart, ...}
    unreadable: {}, // title -> why the program cannot read that pack
    tab: null,      // the list shown
    language: null, // the study language
    renaming: null, // {key, index} of the entry whose name is being edited
    loaded: false   // the program has sent the lists
  };
  var drag = null;

  var tabsBox = document.getElementById('tabs');
  var packList = document.getElementById('packList');
  var emptyNote = document.getElementById('emptyNote');
  var emptyHint = emptyNote.querySelector('.emptyHint');
  var columns = document.getElementById('columns');
  var languagePicker = document.getElementById('languagePicker');
  var legacySetting = document.getElementById('legacySetting');
  var legacySwitch = document.getElementById('legacySwitch');
  var dragMask = document.getElementById('dragMask');

  // ---- talking to the program ----

  function post(name, contents) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.call_device) return;
    handlers.call_device.postMessage({ name: name, contents: contents });
  }

  function copyOrder() {
    return JSON.parse(JSON.stringify(state.order));
  }

  function saveOrder() {
    post('SAVE-ORDER', copyOrder());
  }

  // ---- helpers ----

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function listName(key) {
    return Object.prototype.hasOwnProperty.call(LIST_NAMES, key) ? LIST_NAMES[key] : key;
  }

  function titleOf(entry) {
    return typeof entry.title === 'string' ? entry.title : String(entry.title);
  }

  // The lists in the order the tabs show them: the three languages, any other key, then "hidden".
  function listKeys() {
    var keys = LANGUAGES.slice();
    Object.keys(state.order).sort().forEach(function (key) {
      if (keys.indexOf(key) < 0 && key !== 'hidden') keys.push(key);
    });
    keys.push('hidden');
    return keys;
  }

  function listOf(key) {
    if (!Array.isArray(state.order[key])) state.order[key] = [];
    return state.order[key];
  }

  function countOf(key) {
    return Array.isArray(state.order[key]) ? state.order[key].length : 0;
  }

  // ---- drawing ----

  function render() {
    renderLanguage();
    renderTabs();
    renderList();
  }

  function renderLanguage() {
    Array.prototype.forEach.call(languagePicker.querySelectorAll('button'), function (button) {
      var on = button.getAttribute('data-language') === state.language;
      button.classList.toggle('selected', on);
      button.setAttribute('aria-checked', on ? 'true' : 'false');
    });
  }

  function renderTabs() {
    tabsBox.textContent = '';
    listKeys().forEach(function (key) {
      var button = el('button');
      button.type = 'button';
      button.setAttribute('role', 'tab');
      button.setAttribute('data-list', key);
      button.appendChild(document.createTextNode(listName(key)));
      button.appendChild(el('span', 'count', String(countOf(key))));
      if (key === state.language) button.appendChild(el('span', 'current', '学习中'));
      var on = key === state.tab;
      button.classList.toggle('selected', on);
      button.setAttribute('aria-selected', on ? 'true' : 'false');
      button.addEventListener('click', function () {
        if (state.tab === key) return;
        state.tab = key;
        state.renaming = null;
        render();
      });
      tabsBox.appendChild(button);
    });
  }

  function renderList() {
    var key = state.tab;
    var entries = Array.isArray(state.order[key]) ? state.order[key] : [];
    packList.textContent = '';
    emptyNote.hidden = !state.loaded || entries.length > 0;
    columns.hidden = entries.length === 0;
    packList.hidden = entries.length === 0;
    // Dropped packs join the study language's list; other lists are filled with "移至…".
    emptyHint.textContent = key === state.language ? '把 .mdx 文件拖到这个窗口里即可添加'
                                                   : '可以在其他列表中用“移至…”把词典包移到这里';
    entries.forEach(function (entry, index) {
      packList.appendChild(makeRow(key, entry, index, entries.length));
    });
  }

  function unreadableReason(title) {
    return Object.prototype.hasOwnProperty.call(state.unreadable, title) ? String(state.unreadable[title]) : null;
  }

  function makeSwitch(entry, flag, label, unreadable) {
    var cell = el('div', 'cellSwitch');
    var box = el('input', 'switch');
    box.type = 'checkbox';
    box.setAttribute('data-flag', flag);
    box.checked = entry[flag] === true;
    // A pack that cannot be read serves nothing; its flags stay as they are stored.
    box.disabled = unreadable;
    box.title = label;
    box.setAttribute('aria-label', label);
    box.addEventListener('change', function () {
      entry[flag] = box.checked;
      box.closest('.pack').classList.toggle('off', entry['for-index'] !== true && entry['for-mainpart'] !== true);
      saveOrder();
    });
    cell.appendChild(box);
    return cell;
  }

  function makeRow(key, entry, index, count) {
    var title = titleOf(entry);
    var reason = unreadableReason(title);
    var row = el('li', 'pack');
    row.setAttribute('data-index', String(index));
    if (entry['for-index'] !== true && entry['for-mainpart'] !== true) row.classList.add('off');
    if (reason !== null) row.classList.add('unreadable');

    var handle = el('button', 'handle');
    handle.type = 'button';
    handle.title = '拖动调整顺序';
    handle.setAttribute('aria-label', '第 ' + (index + 1) + ' 个，拖动或用上下方向键调整顺序');
    handle.appendChild(el('span', 'grip', '⠿'));
    handle.appendChild(el('span', 'index', String(index + 1)));
    handle.addEventListener('pointerdown', function (event) {
      if (event.button !== 0) return;
      event.preventDefault();
      startReorder(key, index, row, event.clientY);
    });
    handle.addEventListener('keydown', function (event) {
      var step = event.key === 'ArrowUp' ? -1 : event.key === 'ArrowDown' ? 1 : 0;
      if (!step) return;
      event.preventDefault();
      var to = index + step;
      if (to < 0 || to >= count) return;
      moveWithin(key, index, to);
      var moved = packList.querySelector('.pack[data-index="' + to + '"] .handle');
      if (moved) moved.focus();
    });
    row.appendChild(handle);

    var renaming = state.renaming && state.renaming.key === key && state.renaming.index === index;
    if (renaming) {
      row.classList.add('renaming');
      row.appendChild(makeRenameBox(key, entry, title));
    } else if (reason !== null) {
      var named = el('div', 'titleBox');
      var shown = el('span', 'title', title);
      shown.title = title;
      named.appendChild(shown);
      var problem = el('span', 'problem', '无法读取：' + reason);
      problem.title = reason;
      named.appendChild(problem);
      row.appendChild(named);
    } else {
      var name = el('span', 'title', title);
      name.title = title;
      row.appendChild(name);
    }

    row.appendChild(makeSwitch(entry, 'for-index', '查词：在这个词典包中查找词条', reason !== null));
    row.appendChild(makeSwitch(entry, 'for-mainpart', '释义：显示这个词典包的释义', reason !== null));

    var actions = el('div', 'actions');
    if (renaming) {
      var ok = el('button', 'action confirmRename', '确定');
      ok.type = 'button';
      ok.addEventListener('click', function () { commitRename(key, entry, title); });
      var cancel = el('button', 'action cancelRename', '取消');
      cancel.type = 'button';
      cancel.addEventListener('click', cancelRename);
      actions.appendChild(ok);
      actions.appendChild(cancel);
    } else {
      actions.appendChild(makeMoveMenu(key, index));
      var rename = el('button', 'action rename', '重命名');
      rename.type = 'button';
      rename.addEventListener('click', function () {
        state.renaming = { key: key, index: index };
        renderList();
        var input = packList.querySelector('.renameBox input');
        if (input) { input.focus(); input.select(); }
      });
      var remove = el('button', 'action remove', '删除');
      remove.type = 'button';
      remove.addEventListener('click', function () {
        if (!window.confirm('删除词典包「' + title + '」？\n文件会从“词典包”文件夹中删除。')) return;
        post('REMOVE-ITEM', title);
      });
      actions.appendChild(rename);
      actions.appendChild(remove);
    }
    row.appendChild(actions);
    return row;
  }

  // "移至…": moves the entry to the end of another list ("隐藏" keeps it out of every language).
  function makeMoveMenu(key, index) {
    var select = el('select', 'moveTo');
    select.title = '移到其他列表';
    var placeholder = el('option', '', '移至…');
    placeholder.value = '';
    placeholder.disabled = true;
    placeholder.selected = true;
    select.appendChild(placeholder);
    listKeys().forEach(function (target) {
      if (target === key) return;
      var option = el('option', '', listName(target));
      option.value = target;
      select.appendChild(option);
    });
    select.addEventListener('change', function () {
      var target = select.value;
      if (!target) return;
      var moved = listOf(key).splice(index, 1)[0];
      listOf(target).push(moved);
      saveOrder();
      render();
    });
    return select;
  }

  // ---- renaming ----

  function makeRenameBox(key, entry, title) {
    var box = el('div', 'renameBox');
    var input = el('input');
    input.type = 'text';
    input.spellcheck = false;
    input.value = title.slice(-SUFFIX.length) === SUFFIX ? title.slice(0, -SUFFIX.length) : title;
    input.setAttribute('aria-label', '新名称');
    input.addEventListener('keydown', function (event) {
      if (event.key === 'Enter') { event.preventDefault(); commitRename(key, entry, title); }
      else if (event.key === 'Escape') { event.preventDefault(); cancelRename(); }
    });
    box.appendChild(input);
    box.appendChild(el('span', 'suffix', SUFFIX));
    return box;
  }

  function cancelRename() {
    state.renaming = null;
    renderList();
  }

  function commitRename(key, entry, oldName) {
    var input = packList.querySelector('.renameBox input');
    var stem = input ? input.value.trim() : '';
    var newName = stem.slice(-SUFFIX.length) === SUFFIX ? stem : stem + SUFFIX;
    state.renaming = null;
    if (!stem || newName === oldName) { renderList(); return; }
    // Shown at once; the program sends the lists again, with the old name if the file could not
    // be renamed.
    entry.title = newName;
    renderList();
    post('EDIT-ITEM', { new_dict: copyOrder(), old_name: oldName, new_name: newName });
  }

  // ---- reordering ----

  function moveWithin(key, from, to) {
    var list = listOf(key);
    var moved = list.splice(from, 1)[0];
    list.splice(to, 0, moved);
    saveOrder();
    render();
  }

  function startReorder(key, index, row, clientY) {
    var rows = Array.prototype.slice.call(packList.children);
    drag = {
      key: key,
      from: index,
      to: index,
      row: row,
      rows: rows,
      startY: clientY,
      startScroll: packList.scrollTop,
      height: row.getBoundingClientRect().height || 40
    };
    row.classList.add('dragging');
    document.body.classList.add('reordering');
  }

  function followReorder(clientY) {
    var offset = clientY - drag.startY + (packList.scrollTop - drag.startScroll);
    var last = drag.rows.length - 1;
    var to = Math.max(0, Math.min(last, drag.from + Math.round(offset / drag.height)));
    drag.row.style.transform = 'translateY(' + offset + 'px)';
    drag.rows.forEach(function (other, i) {
      if (i === drag.from) return;
      var shift = 0;
      if (drag.from < to && i > drag.from && i <= to) shift = -drag.height;
      if (drag.from > to && i >= to && i < drag.from) shift = drag.height;
      other.style.transform = shift ? 'translateY(' + shift + 'px)' : '';
    });
    drag.to = to;
  }

  function endReorder(keep) {
    var done = drag;
    drag = null;
    document.body.classList.remove('reordering');
    if (keep && done.to !== done.from) {
      moveWithin(done.key, done.from, done.to);
    } else {
      renderList();
    }
  }

  window.addEventListener('pointermove', function (event) { if (drag) followReorder(event.clientY); });
  window.addEventListener('pointerup', function (event) {
    if (!drag) return;
    followReorder(event.clientY);
    endReorder(true);
  });
  window.addEventListener('pointercancel', function () { if (drag) endReorder(false); });

  // ---- settings ----

  Array.prototype.forEach.call(languagePicker.querySelectorAll('button'), function (button) {
    button.addEventListener('click', function () {
      var language = button.getAttribute('data-language');
      if (language === state.language) return;
      state.language = language;
      state.tab = language;
      state.renaming = null;
      render();
      post('SET-LANGUAGE', language);
    });
  });

  legacySwitch.addEventListener('change', function () {
    post('SET-LEGACY', legacySwitch.checked);
  });

  // ---- what the program calls ----

  // refreshLists('osx', order[, unreadable]): the whole order of the packs, and the packs that
  // cannot be read, title -> reason.
  window.refreshLists = function (platform, order, unreadable) {
    if (!order || typeof order !== 'object' || Array.isArray(order)) return;
    var lists = {};
    Object.keys(order).forEach(function (key) {
      if (!Array.isArray(order[key])) return;
      lists[key] = order[key].filter(function (entry) {
        return entry && typeof entry === 'object' && !Array.isArray(entry);
      });
    });
    state.order = lists;
    state.unreadable = {};
    if (unreadable && typeof unreadable === 'object' && !Array.isArray(unreadable)) {
      Object.keys(unreadable).forEach(function (title) {
        if (typeof unreadable[title] === 'string') state.unreadable[title] = unreadable[title];
      });
    }
    state.loaded = true;
    state.renaming = null;
    drag = null;
    document.body.classList.remove('reordering');
    if (!state.tab) state.tab = state.language || 'it';
    render();
  };

  // setPreferredLanguage('it'): the study language; its list is shown.
  window.setPreferredLanguage = function (language) {
    state.language = String(language);
    state.tab = state.language;
    state.renaming = null;
    render();
  };

  // setLegacySearch(true | false | 'disable'): the built-in-database switch, only for Italian.
  window.setLegacySearch = function (value) {
    if (value === 'disable') {
      legacySetting.hidden = true;
      return;
    }
    legacySetting.hidden = false;
    legacySwitch.checked = value === true;
  };

  // showDragingMask(true | false): a file is being dragged over the window.
  window.showDragingMask = function (shown) {
    dragMask.hidden = shown !== true;
  };

  render();
})();
