// SPDX-License-Identifier: GPL-3.0-or-later
// The plan chart of the study page: the memory stacks of every word and today's work.
// The program calls scaleViewport('osx') (answered with the height the chart needs) and
// updateInfo({memo_stack, memo_behaviour, memo_mode}); the stack controls post "ACTION-ITEM-…".
(function () {
  'use strict';

  var KEYS = ['memo_start', 'memo_known', 'memo_familiar', 'memo_danger', 'memo_untracked'];
  var TITLES = {
    memo_mode_normal: {
      memo_start: '认识', memo_known: '巩固', memo_familiar: '熟悉', memo_danger: '陌生', memo_untracked: '未记忆'
    },
    memo_mode_curve: {
      memo_start: '开始记忆', memo_known: '正在巩固', memo_familiar: '已牢记', memo_danger: '遗忘严重',
      memo_untracked: '未记忆'
    }
  };

  function post(name) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.call_device) handlers.call_device.postMessage({ name: name, contents: '' });
  }

  function count(value) {
    var n = Number(value);
    return isFinite(n) && n > 0 ? Math.floor(n) : 0;
  }

  function setTitles(mode) {
    var titles = TITLES[mode] || TITLES.memo_mode_normal;
    var labels = document.querySelectorAll('#labels span');
    for (var i = 0; i < labels.length; i++) labels[i].textContent = titles[labels[i].dataset.key];
  }

  window.scaleViewport = function (platform) {
    document.documentElement.dataset.platform = String(platform || '');
    return document.getElementById('plan').getBoundingClientRect().height;
  };

  window.updateInfo = function (info) {
    if (!info || typeof info !== 'object') return;
    var stack = info.memo_stack || {};
    var behaviour = info.memo_behaviour || {};
    document.getElementById('total').textContent = String(count(stack.total));
    document.getElementById('start').textContent = String(count(behaviour.start));
    document.getElementById('repeat').textContent = String(count(behaviour.repeat));
    setTitles(info.memo_mode);
    var highest = 1;
    KEYS.forEach(function (key) { highest = Math.max(highest, count(stack[key])); });
    var stacks = document.querySelectorAll('#stacks .stack');
    for (var i = 0; i < stacks.length; i++) {
      var key = stacks[i].dataset.key;
      var n = count(stack[key]);
      stacks[i].querySelector('.count').textContent = String(n);
      var bar = stacks[i].querySelector('.bar');
      bar.style.background = 'var(--' + key + ')';
      bar.style.height = Math.round((n / highest) * 80) + '%';
    }
    document.body.dataset.drawn = 'true';
  };

  document.addEventListener('click', function (event) {
    var target = event.target.closest('[data-action]');
    if (target) post(target.dataset.action);
  });

  setTitles('memo_mode_normal');
})();
