// SPDX-License-Identifier: GPL-3.0-or-later
// The detail page's own script: displayContent, clickFontOptions, folding, anchors, sounds.
(function () {
  "use strict";

  var SIZE_KEY = "lumivocare.detail.fontSize";
  var FAMILY_KEY = "lumivocare.detail.fontFamily";

  function load(key, fallback) {
    try { var v = window.localStorage.getItem(key); return v === null ? fallback : v; }
    catch (e) { return fallback; }
  }
  function store(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* no storage: the choice lasts for the page */ }
  }

  function applyFont() {
    var size = parseInt(load(SIZE_KEY, "15"), 10);
    if (!(size >= 10 && size <= 32)) size = 15;
    var family = load(FAMILY_KEY, "sans") === "serif" ? "serif" : "sans";
    var root = document.documentElement.style;
    root.setProperty("--base-size", size + "px");
    root.setProperty("--family", "var(--" + family + ")");
    var buttons = document.querySelectorAll("#fontOptions button");
    for (var i = 0; i < buttons.length; i++) {
      var b = buttons[i];
      var on = b.dataset.size ? parseInt(b.dataset.size, 10) === size : b.dataset.family === family;
      b.classList.toggle("on", on);
    }
  }

  // Shows the first HTML text of the list in place of the page's content; an empty list clears it.
  window.displayContent = function displayContent(list) {
    var html = (Array.isArray(list) && list.length > 0 && list[0] !== null && list[0] !== undefined)
      ? String(list[0]) : "";
    document.getElementById("content").innerHTML = html;
    window.scrollTo(0, 0);
  };

  // Opens or closes the font options.
  window.clickFontOptions = function clickFontOptions() {
    document.getElementById("fontOptions").classList.toggle("shown");
  };

  var SOUND = /\.(mp3|wav|ogg|oga|spx|m4a|aac)(\?.*)?$/i;

  document.addEventListener("click", function (event) {
    var target = event.target;
    if (!(target instanceof Element)) return;

    var option = target.closest("#fontOptions button");
    if (option) {
      if (option.dataset.size) store(SIZE_KEY, option.dataset.size);
      if (option.dataset.family) store(FAMILY_KEY, option.dataset.family);
      applyFont();
      return;
    }
    var panel = document.getElementById("fontOptions");
    if (panel.classList.contains("shown") && !target.closest("#fontOptions")) panel.classList.remove("shown");

    // A block's caption folds the block that follows it.
    var caption = target.closest(".functionButton");
    if (caption) {
      var block = caption.nextElementSibling;
      if (block && block.classList.contains("checkerDIV")) {
        block.classList.toggle("folded");
        caption.classList.toggle("folded", block.classList.contains("folded"));
      }
      return;
    }

    var link = target.closest("a[href]");
    if (!link) return;
    var href = link.getAttribute("href") || "";
    // Contents anchors scroll within the page.
    if (href.charAt(0) === "#") {
      event.preventDefault();
      var mark = document.getElementById(decodeURIComponent(href.substring(1)));
      if (mark) {
        mark.scrollIntoView({ behavior: "smooth", block: "start" });
        mark.classList.add("flash");
        setTimeout(function () { mark.classList.remove("flash"); }, 900);
      }
      return;
    }
    // A pack's sounds are played here; every other link ("entry://…" included) is left to the host.
    if (SOUND.test(link.href) && link.protocol !== "entry:" && link.protocol !== "word:") {
      event.preventDefault();
      try { new Audio(link.href).play().catch(function () {}); } catch (e) { /* no audio */ }
    }
  });

  applyFont();
})();
