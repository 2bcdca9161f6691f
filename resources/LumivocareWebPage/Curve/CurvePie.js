// SPDX-License-Identifier: GPL-3.0-or-later
// The memory pie header: setupPie draws the list name, the order line, the ring and its legend.
"use strict";
var STATES = ["memo_start", "memo_known", "memo_familiar", "memo_danger", "memo_untracked"];
var TITLES = {
  memo_mode_normal: { memo_start: "认识", memo_known: "巩固", memo_familiar: "熟悉", memo_danger: "陌生", memo_untracked: "未记忆" },
  memo_mode_curve: { memo_start: "开始记忆", memo_known: "正在巩固", memo_familiar: "已牢记", memo_danger: "遗忘严重", memo_untracked: "未记忆" }
};
var FALLBACK_COLORS = { memo_start: "#7ec8e3", memo_known: "#4fc98c", memo_familiar: "#2e8b57", memo_danger: "#e06c5a", memo_untracked: "#c8c8c8" };
var SVGNS = "http://www.w3.org/2000/svg";
var RADIUS = 42, STROKE = 14, CIRC = 2 * Math.PI * RADIUS;

function post(name, contents) {
  try {
    window.webkit.messageHandlers.call_device.postMessage({ name: name, contents: contents });
  } catch (e) { /* no bridge: nothing to tell */ }
}

function number(value) {
  var n = Number(value);
  return isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

function circle(color, length, offset) {
  var c = document.createElementNS(SVGNS, "circle");
  c.setAttribute("cx", "55"); c.setAttribute("cy", "55"); c.setAttribute("r", String(RADIUS));
  c.setAttribute("fill", "none"); c.setAttribute("stroke", color); c.setAttribute("stroke-width", String(STROKE));
  c.setAttribute("stroke-dasharray", length + " " + (CIRC - length));
  c.setAttribute("stroke-dashoffset", String(-offset));
  return c;
}

function setupPie(pie) {
  if (!pie || typeof pie !== "object") return;
  var stack = pie.memo_stack && typeof pie.memo_stack === "object" ? pie.memo_stack : {};
  var option = pie.memo_option && typeof pie.memo_option === "object" ? pie.memo_option : {};
  var colors = pie.memo_colors && typeof pie.memo_colors === "object" ? pie.memo_colors : {};
  var titles = TITLES[pie.memo_mode] || TITLES.memo_mode_normal;
  // The program's own titles, which follow its memory mode, come first.
  var given = pie.memo_titles && typeof pie.memo_titles === "object" ? pie.memo_titles : {};
  function titleOf(s) { return typeof given[s] === "string" ? given[s] : titles[s]; }

  // The user's list name and the order line are text, never markup.
  document.getElementById("list_name").textContent = typeof pie.list_name === "string" ? pie.list_name : "";
  document.getElementById("rule_text").textContent = typeof pie.rule_string === "string" ? pie.rule_string : "";

  var total = 0, counts = {};
  STATES.forEach(function (s) { counts[s] = number(stack[s]); total += counts[s]; });
  var shownTotal = stack.total !== undefined ? number(stack.total) : total;
  document.getElementById("total").textContent = String(shownTotal);

  var segments = document.getElementById("segments");
  while (segments.firstChild) segments.removeChild(segments.firstChild);
  segments.appendChild(circle("#ececec", CIRC, 0)); // the empty ring
  var offset = 0;
  STATES.forEach(function (s) {
    if (total <= 0 || counts[s] <= 0) return;
    var length = CIRC * counts[s] / total;
    var seg = circle(typeof colors[s] === "string" ? colors[s] : FALLBACK_COLORS[s], length, offset);
    seg.setAttribute("data-state", s);
    if (option[s] !== true) seg.setAttribute("opacity", "0.35");
    seg.addEventListener("click", function () { post("click_memo", s); });
    segments.appendChild(seg);
    offset += length;
  });

  var legend = document.getElementById("legend");
  while (legend.firstChild) legend.removeChild(legend.firstChild);
  STATES.forEach(function (s) {
    var item = document.createElement("span");
    item.className = "item" + (option[s] === true ? "" : " off");
    item.setAttribute("data-state", s);
    var dot = document.createElement("span");
    dot.className = "dot";
    dot.style.background = typeof colors[s] === "string" ? colors[s] : FALLBACK_COLORS[s];
    item.appendChild(dot);
    item.appendChild(document.createTextNode(titleOf(s) + " " + counts[s]));
    item.addEventListener("click", function () { post("click_memo", s); });
    legend.appendChild(item);
  });
}

document.getElementById("rule").addEventListener("click", function () {
  // Where the order line lies, so that its menu opens under it.
  var r = document.getElementById("rule_text").getBoundingClientRect();
  var arrow = document.getElementById("rule_arrow").getBoundingClientRect();
  post("click_option", { x: r.left, y: r.top, width: Math.max(1, arrow.right - r.left), height: Math.max(1, r.height) });
});
document.getElementById("ring").addEventListener("click", function (e) {
  if (e.target && e.target.getAttribute && e.target.getAttribute("data-state")) return;
  post("click_memo", "memo_all");
});
setupPie({ list_name: "", rule_string: "", memo_stack: { total: 0 }, memo_option: {}, memo_mode: "memo_mode_normal" });
