/* Shared helpers of the report pages: glucose in the user's unit, shares of counts, and uPlot
   charts. Everything the pages need is in the reports folder; nothing is fetched. */
var VT = (function () {
  "use strict";
  var vt = { mgdl: true };

  vt.unit = function () { return vt.mgdl ? "mg/dL" : "mmol/L"; };
  // Values given in mg/dL, in the user's unit.
  vt.gluc = function (mgdl) { return (mgdl == null || isNaN(mgdl)) ? null : (vt.mgdl ? mgdl : mgdl / 18.0); };
  vt.fmtGluc = function (mgdl) {
    var v = vt.gluc(mgdl);
    if (v == null) return "\u2013";
    return vt.mgdl ? String(Math.round(v)) : v.toFixed(1);
  };
  vt.fmt = function (v, decimals) { return (v == null || isNaN(v)) ? "\u2013" : Number(v).toFixed(decimals); };

  // Elements with data-mgdl show that value in the user's unit; elements of class gunit the unit.
  vt.fillGlucose = function () {
    document.querySelectorAll("[data-mgdl]").forEach(function (el) {
      var raw = el.getAttribute("data-mgdl");
      el.textContent = vt.fmtGluc(raw === "" ? null : parseFloat(raw));
    });
    document.querySelectorAll(".gunit").forEach(function (el) { el.textContent = vt.unit(); });
  };

  // In each table of class shares, cells with data-count get their percentage of the table's total,
  // and elements of class bar in the same row a filled width.
  vt.fillShares = function () {
    document.querySelectorAll("table.shares").forEach(function (table) {
      var cells = table.querySelectorAll("[data-count]");
      var total = 0;
      cells.forEach(function (c) { total += parseFloat(c.getAttribute("data-count")) || 0; });
      cells.forEach(function (c) {
        var n = parseFloat(c.getAttribute("data-count")) || 0;
        var pct = total > 0 ? n / total * 100 : 0;
        var row = c.closest("tr");
        var out = row.querySelector(".pct");
        if (out) out.textContent = total > 0 ? pct.toFixed(1) + "%" : "\u2013";
        var bar = row.querySelector(".bar > span");
        if (bar) bar.style.width = pct.toFixed(1) + "%";
      });
      var line = table.nextElementSibling;
      if (line && line.classList.contains("shares-total"))
        line.textContent = total > 0 ? total + (total === 1 ? " reading in all." : " readings in all.")
                                     : "No glucose readings match the record filter.";
    });
  };

  vt.width = function (el) {
    var w = el.clientWidth || 720;
    return Math.max(320, Math.min(w, 940));
  };

  // Record times come as the local wall-clock time read as UTC (jsTime, in ms): shown as UTC.
  var tzDate = function (ts) { return uPlot.tzDate(new Date(ts * 1e3), "Etc/UTC"); };

  // [[jsTime, value], ...] as uPlot's [xs, ys] in seconds.
  vt.table = function (pairs) {
    var xs = [], ys = [];
    for (var i = 0; i < pairs.length; i++) {
      var x = pairs[i][0] / 1000;
      if (xs.length && x <= xs[xs.length - 1]) x = xs[xs.length - 1] + 0.001; // keep x ascending
      xs.push(x);
      ys.push(pairs[i][1]);
    }
    return [xs, ys];
  };

  vt.empty = function (el, text) {
    el.className += " empty";
    el.textContent = text;
  };

  // A chart over time. tables: one [xs, ys] per series (joined on their times); series and axes as
  // uPlot takes them, the x series first.
  vt.timeChart = function (el, tables, series, axes, scales) {
    var data = tables.length === 1 ? tables[0] : uPlot.join(tables);
    return new uPlot({
      width: vt.width(el), height: 300, tzDate: tzDate,
      cursor: { show: false }, legend: { live: false },
      scales: Object.assign({ x: { time: true } }, scales || {}),
      series: series, axes: axes
    }, data, el);
  };

  vt.chart = function (el, data, opts) {
    opts.width = vt.width(el);
    opts.height = opts.height || 300;
    opts.cursor = { show: false };
    opts.legend = { live: false };
    return new uPlot(opts, data, el);
  };

  // Point markers without a line, in black and white friendly styles.
  vt.points = function (label, scale, size, fill) {
    return { label: label, scale: scale, stroke: "#000", width: 1, paths: function () { return null; },
             points: { show: true, size: size, stroke: "#000", fill: fill, width: 1.5 } };
  };

  return vt;
})();
