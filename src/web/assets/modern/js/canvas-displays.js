// Canvas displays: views, sizing and the painting of WAVE and MPX records; the
// pixel-buffer types are painted by pixel-displays.js. The server computes every
// column at the view's size in device pixels; the client only draws the rows it
// sends.

var BVX_COLOURS = {
  background: "rgba(38, 38, 38, 1)",
  fade: "rgba(38, 38, 38, .1)",
  trace: ["rgba(63, 191, 237, .4)", "rgba(63, 191, 237, .7)", "rgba(63, 191, 237)"],
  over: ["rgba(255, 50, 0, .4)", "rgba(255, 50, 0, .7)", "rgba(255, 50, 0, 1)"],
  glow: ["rgb(120, 120, 120, .4)", "rgb(120, 120, 120, .7)", "rgba(120, 120, 120, 1)"],
  glowOver: ["rgba(238, 108, 77, .33)", "rgba(238, 108, 77, .33)", "rgba(238, 108, 77, 1)"],
  grid: "rgb(100, 100, 100)",
  disabled: "rgb(64, 70, 71)",
};

// A new view slot for one displaying component: reuses a released one.
function bvxAttachView(widget) {
  if (!widget.view) { widget.is_new = true; widget.view = []; }
  var index = widget.view.findIndex(function (v) { return v && v.destroyed; });
  if (index < 0) { index = widget.view.length; widget.view.push({}); }
  var view = widget.view[index];
  Object.assign(view, { canvas: null, ctx: null, is_new: true, forced: true, resized: true, viewing: false,
                        destroyed: false, browserWidth: 0, browserHeight: 0, imgData: null, buf32: null,
                        dirty: 0, dirty_value: 0 });
  return index;
}

function bvxReleaseView(widget, index) {
  var view = widget && widget.view && widget.view[index];
  if (!view) return;
  view.viewing = false; view.browserWidth = 0; view.browserHeight = 0; view.destroyed = true;
}

function resizeCanvas(view, canvas, width, height, maxWidth) {
  var w = Math.ceil(width);
  if (maxWidth > 0 && w > maxWidth) w = maxWidth;
  var h = Math.ceil(height);
  if (w <= 0 || h <= 0) { view.viewing = false; view.browserWidth = 0; view.browserHeight = 0; return; }
  if (canvas && canvas.style) { canvas.style.width = width + "px"; canvas.style.height = height + "px"; }
  view.is_new = true; view.forced = true; view.browserWidth = w; view.browserHeight = h;
}

// A press on an RF display is reported in the next request; on the equaliser
// curve it starts a new stroke, which does not join the previous one.
function canvasMouseDown(widget, view) {
  var type = bvxTypeName(widget);
  if (type === "RF") widget.dirty = 1;
  else if (type === "PEQ" && view) view.peq_last = null;
}

// x and y in CSS pixels relative to the canvas; only the equaliser curve is drawn.
function canvasMouseMove(widget, view, x, y) {
  if (bvxTypeName(widget) === "PEQ") bvxDrawPeq(widget, view, x, y);
}

// The span over a display: "n/a", "2.0 s", "250 ms" or "500 µs".
function bvxSpanText(seconds) {
  if (typeof seconds !== "number" || !isFinite(seconds) || seconds <= 0) return "n/a";
  if (seconds >= 1) return seconds.toFixed(1) + " s";
  if (seconds >= 0.001) return Math.round(seconds * 1000) + " ms";
  return Math.round(seconds * 1e6) + " µs";
}

function bvxPrepareView(view, width, height) {
  var canvas = view.canvas;
  if (view.is_new || !view.imgData || view.imgData.width !== width || view.imgData.height !== height) {
    canvas.width = width; canvas.height = height;
    view.imgData = view.ctx.createImageData(width, height);
    view.buf32 = new Uint32Array(view.imgData.data.buffer);
    view.is_new = false; view.forced = true; view.resized = true;
  }
}

function bvxColumns(view, names, width) {
  names.forEach(function (n) { if (!view[n] || view[n].length !== width) view[n] = new Uint32Array(width); });
}

function bvxStrokeColumns(ctx, colour, from, to, first, width) {
  ctx.beginPath();
  for (var x = first; x < width; x++) {
    if (to[x] > from[x]) { ctx.moveTo(x + 0.5, from[x]); ctx.lineTo(x + 0.5, to[x]); }
  }
  ctx.strokeStyle = colour; ctx.lineWidth = 1; ctx.stroke();
}

function bvxStrokeBand(ctx, colour, from, to, limitTop, limitBottom, first, width) {
  // The parts of a band above limitTop and below limitBottom.
  ctx.beginPath();
  for (var x = first; x < width; x++) {
    var a = from[x], b = to[x];
    if (b <= a) continue;
    if (a < limitTop[x]) { ctx.moveTo(x + 0.5, a); ctx.lineTo(x + 0.5, Math.min(b, limitTop[x])); }
    if (b > limitBottom[x]) { ctx.moveTo(x + 0.5, Math.max(a, limitBottom[x])); ctx.lineTo(x + 0.5, b); }
  }
  ctx.strokeStyle = colour; ctx.stroke();
}

function bvxGrid(ctx, rows, width) {
  ctx.save();
  ctx.globalCompositeOperation = "lighten";
  ctx.beginPath();
  rows.forEach(function (y) { ctx.moveTo(0, y + 0.5); ctx.lineTo(width, y + 0.5); });
  ctx.strokeStyle = BVX_COLOURS.grid; ctx.stroke();
  ctx.restore();
}

// Words of a record, checked against its end before anything is read from them.
function bvxNeed(p, count, what) {
  if (count > p.left()) throw new RangeError(what + " run past the record");
}

function bvxWordList(p, count, what) {
  bvxNeed(p, count, what);
  var list = p.words.subarray(p.pos, p.pos + count);
  p.pos += count;
  return list;
}

var BVX_WAVE_ROWS = ["start2", "start3", "start4", "end4", "end3", "end2", "endred1", "startred2"];
var BVX_MPX_ROWS = ["start2", "start3", "start4", "end4", "end3", "end2"];

function bvxReadWave(p, width) {
  var data = { afterglow: p.word(), scroll: p.word(), first: p.word(), span: p.word() };
  if (data.first > width) data.first = width;
  data.rows = bvxWordList(p, (width - data.first) * BVX_WAVE_ROWS.length, "wave columns");
  return data;
}

function bvxPaintWave(widget, view, data, width, height) {
  var afterglow = data.afterglow, scroll = data.scroll, first = data.first;
  bvxSet(widget, "display_seconds", data.span / 2048);
  var names = BVX_WAVE_ROWS;
  var ctx = view.ctx;
  if (view.resized) {
    view.resized = false;
    names.forEach(function (n) { view[n] = new Uint32Array(width); });
    ctx.fillStyle = BVX_COLOURS.fade; ctx.fillRect(0, 0, width, height);
    ctx.imageSmoothingEnabled = false;
    view.linePath = [Math.floor(height / 2), Math.floor(height / 7) - 1, Math.floor(6 * height / 7) + 1];
    if (!view.fadeCanvas) view.fadeCanvas = document.createElement("canvas");
    view.fadeCanvas.width = width; view.fadeCanvas.height = height;
    view.fadeContext = view.fadeCanvas.getContext("2d");
    view.fadeContext.fillStyle = BVX_COLOURS.background; view.fadeContext.fillRect(0, 0, width, height);
  }
  bvxColumns(view, names, width);
  for (var x = first, i = 0; x < width; x++) for (var k = 0; k < 8; k++) view[names[k]][x] = data.rows[i++];
  var glow = view.fadeContext;
  if (afterglow) {
    glow.fillStyle = BVX_COLOURS.fade; glow.fillRect(0, 0, width, height);
    ctx.drawImage(view.fadeCanvas, 0, 0);
  } else if (scroll > 0) {
    ctx.drawImage(view.canvas, -scroll, 0);
    ctx.fillStyle = BVX_COLOURS.background;
    ctx.fillRect(Math.max(0, width - scroll - 3), 0, width, height);
  }
  var layers = [["start2", "end2"], ["start3", "end3"], ["start4", "end4"]];
  var bands = [[["start2", "start3"], ["end3", "end2"]], [["start3", "start4"], ["end4", "end3"]], [["start4", "end4"]]];
  layers.forEach(function (l, i) {
    bvxStrokeColumns(ctx, BVX_COLOURS.trace[i], view[l[0]], view[l[1]], first, width);
    if (afterglow) {
      glow.save(); glow.globalCompositeOperation = "lighten";
      bvxStrokeColumns(glow, BVX_COLOURS.glow[i], view[l[0]], view[l[1]], first, width);
      glow.restore();
    }
  });
  bands.forEach(function (parts, i) {
    parts.forEach(function (b) {
      bvxStrokeBand(ctx, BVX_COLOURS.over[i], view[b[0]], view[b[1]], view.endred1, view.startred2, first, width);
      if (afterglow) bvxStrokeBand(glow, BVX_COLOURS.glowOver[i], view[b[0]], view[b[1]], view.endred1, view.startred2, first, width);
    });
  });
  bvxGrid(ctx, view.linePath, width);
}

function bvxReadMpx(p, width) {
  return bvxWordList(p, width * BVX_MPX_ROWS.length, "MPX columns");
}

function bvxPaintMpx(widget, view, rows, width, height) {
  var names = BVX_MPX_ROWS;
  var ctx = view.ctx;
  if (view.resized) {
    view.resized = false;
    names.forEach(function (n) { view[n] = new Uint32Array(width); });
    ctx.fillStyle = BVX_COLOURS.background; ctx.fillRect(0, 0, width, height);
    view.linePath = [];
    for (var k = 1; k <= 8; k++) view.linePath.push(Math.floor(k * height / 9));
    view.previousPath = null;
  }
  bvxColumns(view, names, width);
  for (var x = 0, i = 0; x < width; x++) for (var j = 0; j < 6; j++) view[names[j]][x] = rows[i++];
  var layers = [["start2", "end2"], ["start3", "end3"], ["start4", "end4"]];
  if (view.previousPath) {
    view.previousPath.forEach(function (l, i) { bvxStrokeColumns(ctx, BVX_COLOURS.glow[i], l[0], l[1], 0, width); });
  }
  ctx.fillStyle = BVX_COLOURS.fade; ctx.fillRect(0, 0, width, height);
  view.end4.fill(height);
  view.previousPath = layers.map(function (l, i) {
    var from = view[l[0]].slice(), to = view[l[1]].slice();
    bvxStrokeColumns(ctx, BVX_COLOURS.trace[i], from, to, 0, width);
    return [from, to];
  });
  bvxGrid(ctx, view.linePath, width);
}

// The reader (payload, width) and the painter (widget, view, data, width,
// height, reply words) of each canvas type; pixel-displays.js adds the
// pixel-buffer types.
var bvxCanvasDisplays = {
  WAVE: { read: bvxReadWave, paint: bvxPaintWave },
  MPX: { read: bvxReadMpx, paint: bvxPaintMpx },
};

// Reads one canvas record into the widget and paints it on its view. The
// payload is read whole first: a short or overlong record throws before the
// canvas is resized (which clears it) or drawn on, so nothing of it shows.
function readCanvasRecord(widget, viewIndex, typeName, p) {
  var width = p.word(), height = p.word();
  bvxStateWords(widget, p);
  if (width <= 0 || height <= 0 || !widget.active) { p.pos = p.end; return; }
  var view = widget.view && widget.view[viewIndex];
  if (!view) {
    console.error("Display " + widget.id + " has no view " + viewIndex + "; record skipped");
    p.pos = p.end;
    return;
  }
  // A view released while its request was in flight (a page change) is no fault.
  if (view.destroyed || !view.canvas || !view.ctx) { p.pos = p.end; return; }
  if (!widget.enabled) {
    bvxPrepareView(view, width, height);
    if (bvxIsPixelDisplay(typeName)) bvxPaintPixelDisabled(view, width, height);
    else { view.ctx.fillStyle = BVX_COLOURS.disabled; view.ctx.fillRect(0, 0, width, height); }
    p.pos = p.end;
    return;
  }
  var display = bvxCanvasDisplays[typeName];
  if (!display) { p.pos = p.end; return; }
  var data = display.read(p, width);
  if (p.pos !== p.end) throw new RangeError(typeName + " record holds " + p.left() + " words beyond its content");
  bvxPrepareView(view, width, height);
  display.paint(widget, view, data, width, height, p.words);
}
