// Pixel-buffer displays: the spectrum, RF, equaliser, multiband and receiver
// records. Each reader first takes its whole payload apart, checking every
// count against the words the record holds, and paints only a complete record:
// a short or overlong one throws, so the engine logs it and nothing of it is
// drawn. Rows count from the top edge; colours are red, green, blue.

var BVX_LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

var BVX_PIXEL = {
  disabled: [45, 51, 56],
  panel: [33, 37, 39],
  bar: [135, 155, 172],
  white: [255, 255, 255],
  green: [0, 255, 0],
  yellow: [255, 255, 0],
  grid: [100, 100, 100],
  dimGrid: [63, 63, 63],
  trace: [63, 191, 237],
  glowOver: [238, 108, 77],
  band: [40, 80, 100],
  receiverBackground: [31, 31, 31],
  receiverLost: [127, 0, 0],
  receiverMiddle: [127, 127, 127],
  receiverMark: [0, 127, 255],
};

// Band curve colours of the multiband display, one per band in turn.
var BVX_BAND_COLOURS = [[63, 191, 237], [238, 108, 77], [135, 200, 90], [230, 200, 60], [190, 120, 230], [240, 240, 240]];

// The frequency axis of the equaliser and multiband displays: logarithmic
// from 10 Hz at the left edge to 24 kHz at the right edge.
var BVX_AXIS_LOW_HZ = 10;
var BVX_AXIS_HIGH_HZ = 24000;

function bvxPackPixel(rgb) {
  return BVX_LITTLE_ENDIAN ? ((255 << 24) | (rgb[2] << 16) | (rgb[1] << 8) | rgb[0]) >>> 0
                           : ((rgb[0] << 24) | (rgb[1] << 16) | (rgb[2] << 8) | 255) >>> 0;
}

// Drawing surface over a view's image buffer; everything outside it is clipped.
function BvxPixels(view, width, height) {
  this.buf = view.buf32; this.bytes = view.imgData.data; this.width = width; this.height = height;
}
BvxPixels.prototype.fill = function (rgb) { this.buf.fill(bvxPackPixel(rgb)); };
BvxPixels.prototype.set = function (x, y, rgb) {
  if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
  this.buf[y * this.width + x] = bvxPackPixel(rgb);
};
BvxPixels.prototype.column = function (x, from, to, rgb) {
  if (x < 0 || x >= this.width) return;
  var a = Math.max(0, Math.min(from, to)), b = Math.min(this.height - 1, Math.max(from, to));
  var packed = bvxPackPixel(rgb);
  for (var y = a; y <= b; y++) this.buf[y * this.width + x] = packed;
};
BvxPixels.prototype.row = function (y, rgb) {
  if (y < 0 || y >= this.height) return;
  this.buf.fill(bvxPackPixel(rgb), y * this.width, (y + 1) * this.width);
};
// Half-opacity colour over what is there.
BvxPixels.prototype.blend = function (x, y, rgb) {
  if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
  var i = 4 * (y * this.width + x);
  for (var k = 0; k < 3; k++) this.bytes[i + k] = (this.bytes[i + k] + rgb[k] + 1) >> 1;
};
BvxPixels.prototype.vline = function (x, rgb) { this.column(x, 0, this.height - 1, rgb); };
// A trace as vertical segments joining each column's row to the previous column's.
BvxPixels.prototype.trace = function (rows, rgb, from, to) {
  var last = this.height - 1;
  for (var x = from; x < to; x++) {
    var r = Math.max(0, Math.min(last, rows[x]));
    var before = x > from ? Math.max(0, Math.min(last, rows[x - 1])) : r;
    this.column(x, before, r, rgb);
  }
};

function bvxAxisColumn(hz, width) {
  return Math.round((Math.log(hz / BVX_AXIS_LOW_HZ) / Math.log(BVX_AXIS_HIGH_HZ / BVX_AXIS_LOW_HZ)) * (width - 1));
}

function bvxDecadeLines(px, rgb) {
  for (var hz = BVX_AXIS_LOW_HZ; hz <= BVX_AXIS_HIGH_HZ; hz *= 10) px.vline(bvxAxisColumn(hz, px.width), rgb);
}

// The level of an equaliser word: 512 steps per dB around 32768.
function bvxCurveLevel(word) { return (word - 32768) / 512; }

function bvxLevelList(words) {
  var out = new Array(words.length);
  for (var i = 0; i < words.length; i++) out[i] = bvxCurveLevel(words[i]);
  return out;
}

// ---- SPECTRUM ----

function bvxReadSpectrum(p, width) {
  var columns = [];
  for (var x = 0; x < width; x++) {
    var last = p.word();
    columns.push({ last: last, words: bvxWordList(p, Math.ceil((last + 1) / 2), "spectrum rows") });
  }
  return columns;
}

// Every column carries the intensities of rows 0 to its count; rows below them are dark.
function bvxPaintSpectrum(px, columns) {
  px.fill([0, 0, 0]);
  columns.forEach(function (c, x) {
    var rows = Math.min(c.last + 1, px.height);
    for (var y = 0; y < rows; y++) {
      var word = c.words[y >> 1];
      var i = (y & 1) ? (word & 0xff) : (word >> 8);
      px.set(x, y, [Math.min(2 * i, 255), i, Math.min(4 * i, 255)]);
    }
  });
}

// ---- RF ----

function bvxReadRf(p, width) {
  var bars = bvxWordList(p, width, "RF bars");
  var rows = bvxWordList(p, 2 * width, "RF traces");
  var first = new Int32Array(width), second = new Int32Array(width);
  for (var x = 0; x < width; x++) { first[x] = rows[2 * x] + 1; second[x] = rows[2 * x + 1] + 1; }
  return { bars: bars, traces: [first, second] };
}

function bvxPaintRf(px, data) {
  px.fill(BVX_PIXEL.panel);
  for (var x = 0; x < px.width; x++) if (data.bars[x] > 0) px.column(x, 0, data.bars[x] - 1, BVX_PIXEL.bar);
  px.trace(data.traces[0], BVX_PIXEL.white, 0, px.width);
  px.trace(data.traces[1], BVX_PIXEL.yellow, 0, px.width);
  // 11 x 11 grid lines, edges included; each grid pixel is washed once.
  var onGrid = new Uint8Array(px.width * px.height);
  for (var k = 0; k <= 10; k++) {
    var gx = Math.floor(k * (px.width - 1) / 10), gy = Math.floor(k * (px.height - 1) / 10);
    for (var y = 0; y < px.height; y++) onGrid[y * px.width + gx] = 1;
    onGrid.fill(1, gy * px.width, (gy + 1) * px.width);
  }
  for (var i = 0; i < onGrid.length; i++) if (onGrid[i]) px.blend(i % px.width, Math.floor(i / px.width), BVX_PIXEL.grid);
}

// ---- PEQ ----

function bvxReadPeq(p) {
  var data = { range: p.word(), percentage: p.word() !== 0 };
  data.bands = bvxLevelList(bvxWordList(p, p.word(), "equaliser bands"));
  data.points = bvxLevelList(bvxWordList(p, p.word(), "equaliser points"));
  data.reference = [0, 1].map(function () { return bvxLevelList(bvxWordList(p, p.word(), "reference points")); });
  return data;
}

// The server's curve becomes the widget's except where the user's drawing is
// still pending; those points count down once per reply.
function bvxTakePeqCurve(widget, data, reply) {
  var n = data.points.length;
  if (!widget.points || widget.points.length !== n) {
    widget.points = data.points.slice();
    widget.dirty_points = new Uint8Array(n);
    widget.curve_reply = reply;
  } else {
    var countDown = widget.curve_reply !== reply;
    widget.curve_reply = reply;
    for (var i = 0; i < n; i++) {
      if (countDown && widget.dirty_points[i] > 0) widget.dirty_points[i]--;
      if (widget.dirty_points[i] === 0) widget.points[i] = data.points[i];
    }
  }
  widget.range = data.range;
  widget.is_percentage = data.percentage;
  widget.band_levels = data.bands;
  widget.reference = data.reference;
}

// The level scale: +range to -range dB, or range to 0 on the percentage scale.
function bvxPeqScale(widget) {
  var range = widget.range > 0 ? widget.range : 1;
  return widget.is_percentage ? { top: range, bottom: 0 } : { top: range, bottom: -range };
}

function bvxPeqRow(scale, level, height) {
  return Math.round((scale.top - level) / (scale.top - scale.bottom) * (height - 1));
}

// Rows of a curve whose points are spread evenly over columns 0 to lastColumn.
function bvxCurveRows(points, lastColumn, scale, height) {
  var rows = new Int32Array(lastColumn + 1);
  var n = points.length;
  for (var x = 0; x <= lastColumn; x++) {
    var at = lastColumn > 0 ? x * (n - 1) / lastColumn : 0;
    var i = Math.floor(at), f = at - i;
    var level = i + 1 < n ? points[i] + f * (points[i + 1] - points[i]) : points[n - 1];
    rows[x] = bvxPeqRow(scale, level, height);
  }
  return rows;
}

function bvxPaintPeq(px, widget) {
  var scale = bvxPeqScale(widget);
  px.fill(BVX_PIXEL.panel);
  bvxDecadeLines(px, BVX_PIXEL.dimGrid);
  var zero = bvxPeqRow(scale, scale.bottom < 0 ? 0 : scale.bottom, px.height);
  px.row(zero, BVX_PIXEL.grid);
  var bands = widget.band_levels, b;
  for (b = 0; b < bands.length; b++) {
    var left = Math.floor(b * px.width / bands.length), right = Math.floor((b + 1) * px.width / bands.length) - 1;
    var top = bvxPeqRow(scale, bands[b], px.height);
    for (var x = left + 1; x < right; x++) px.column(x, zero, top, BVX_PIXEL.band);
  }
  // The reference curves reach half their sampling rate.
  [[widget.reference[0], 22050, BVX_PIXEL.bar], [widget.reference[1], 24000, BVX_PIXEL.glowOver]].forEach(function (r) {
    if (r[0].length === 0) return;
    var last = Math.min(px.width - 1, bvxAxisColumn(r[1], px.width));
    px.trace(bvxCurveRows(r[0], last, scale, px.height), r[2], 0, last + 1);
  });
  if (widget.points.length > 0) {
    px.trace(bvxCurveRows(widget.points, px.width - 1, scale, px.height), BVX_PIXEL.trace, 0, px.width);
  }
}

// Drawing with the mouse: x and y in CSS pixels of the view's canvas. Every
// point from the last position to this one is set on the straight line
// between them and stays the user's for two replies.
function bvxDrawPeq(widget, view, x, y) {
  var n = widget.points ? widget.points.length : 0;
  if (n === 0 || !view || !(view.browserWidth > 0) || !(view.browserHeight > 0)) return;
  var scale = bvxPeqScale(widget);
  var index = Math.max(0, Math.min(n - 1, Math.round(x / view.browserWidth * (n - 1))));
  var level = scale.top - y / view.browserHeight * (scale.top - scale.bottom);
  level = Math.max(scale.bottom, Math.min(scale.top, level));
  var last = view.peq_last || { index: index, level: level };
  var step = index >= last.index ? 1 : -1;
  for (var i = last.index; ; i += step) {
    var t = index === last.index ? 1 : (i - last.index) / (index - last.index);
    widget.points[i] = last.level + t * (level - last.level);
    widget.dirty_points[i] = 2;
    if (i === index) break;
  }
  view.peq_last = { index: index, level: level };
}

// ---- MBBANDS ----

function bvxReadMbBands(p, width) {
  var repetitions = p.word(), bandCount = p.word();
  bvxNeed(p, repetitions * bandCount * (width + 1), "band curves");
  var curves = [];
  for (var r = 0; r < repetitions; r++) {
    for (var b = 0; b < bandCount; b++) {
      var shown = p.word() !== 0;
      curves.push({ repetition: r, band: b, shown: shown, rows: bvxWordList(p, width, "band rows") });
    }
  }
  // The rest holds the two level lists, one after the other.
  if (p.left() % 2 !== 0) throw new RangeError("band level lists of unequal length");
  var half = p.left() / 2;
  return { curves: curves, levels: [bvxWordList(p, half, "band levels"), bvxWordList(p, half, "band levels")] };
}

// Levels are steps of a 48-step scale counted up from the bottom edge.
function bvxStepRow(level, height) {
  return height - 1 - Math.round(Math.min(level, 48) * (height - 1) / 48);
}

function bvxPaintMbBands(px, data) {
  px.fill(BVX_PIXEL.panel);
  for (var s = 0; s <= 48; s += 6) px.row(bvxStepRow(s, px.height), BVX_PIXEL.dimGrid);
  bvxDecadeLines(px, BVX_PIXEL.dimGrid);
  var bars = data.levels[0], holds = data.levels[1], count = bars.length;
  for (var j = 0; j < count; j++) {
    var left = Math.floor(j * px.width / count), right = Math.floor((j + 1) * px.width / count) - 1;
    for (var x = left + 1; x < right; x++) {
      if (bars[j] > 0) px.column(x, bvxStepRow(bars[j], px.height), px.height - 1, BVX_PIXEL.bar);
      px.set(x, bvxStepRow(holds[j], px.height), BVX_PIXEL.glowOver);
    }
  }
  data.curves.forEach(function (c) {
    if (!c.shown) return;
    var colour = BVX_BAND_COLOURS[c.band % BVX_BAND_COLOURS.length];
    if (c.repetition > 0) colour = colour.map(function (v) { return v >> 1; });
    px.trace(c.rows, colour, 0, px.width);
  });
}

// ---- TESSARYNRECEIVER ----

function bvxReadReceiver(p, width) {
  return bvxWordList(p, 4 * width, "receiver columns");
}

function bvxPaintReceiver(px, words) {
  var middle = Math.floor(2 * px.height / 3);
  var x, y;
  for (x = 0; x < px.width; x++) {
    px.column(x, 0, px.height - 1, (words[4 * x + 3] & 0x8000) ? BVX_PIXEL.receiverLost : BVX_PIXEL.receiverBackground);
  }
  for (y = middle % 32; y < px.height; y += 32) if (y !== middle) px.row(y, BVX_PIXEL.dimGrid);
  px.row(middle, BVX_PIXEL.receiverMiddle);
  // A row word is a signed offset from the middle line; 32768 (-32768) marks none.
  var rowOf = function (word) { return word === 32768 ? null : middle + (word > 32767 ? word - 65536 : word); };
  for (x = 0; x < px.width; x++) {
    var marks = words[4 * x + 3] & 0x7fff;
    for (var k = 0; k < marks && 4 * k < px.height; k++) px.set(x, px.height - 1 - 4 * k, BVX_PIXEL.receiverMark);
    var first = rowOf(words[4 * x]), second = rowOf(words[4 * x + 1]), third = rowOf(words[4 * x + 2]);
    if (second !== null) px.set(x, second, BVX_PIXEL.green);
    if (third !== null) px.set(x, third, BVX_PIXEL.yellow);
    if (first !== null) { px.set(x, first - 4, BVX_PIXEL.white); px.set(x, first + 5, BVX_PIXEL.white); }
  }
}

// ---- Dispatch ----

var bvxPixelDisplays = {
  SPECTRUM: { read: bvxReadSpectrum, paint: function (px, data) { bvxPaintSpectrum(px, data); } },
  RF: { read: bvxReadRf, paint: function (px, data) { bvxPaintRf(px, data); } },
  PEQ: {
    read: function (p) { return bvxReadPeq(p); },
    paint: function (px, data, widget, reply) { bvxTakePeqCurve(widget, data, reply); bvxPaintPeq(px, widget); },
  },
  MBBANDS: { read: bvxReadMbBands, paint: function (px, data) { bvxPaintMbBands(px, data); } },
  TESSARYNRECEIVER: { read: bvxReadReceiver, paint: function (px, data) { bvxPaintReceiver(px, data); } },
};

function bvxIsPixelDisplay(typeName) { return Object.prototype.hasOwnProperty.call(bvxPixelDisplays, typeName); }

// The disabled look of a pixel-buffer display.
function bvxPaintPixelDisabled(view, width, height) {
  new BvxPixels(view, width, height).fill(BVX_PIXEL.disabled);
  view.ctx.putImageData(view.imgData, 0, 0);
}

// Each pixel-buffer type as a canvas display: its payload read whole, then
// painted into the view's image buffer and put at once.
Object.keys(bvxPixelDisplays).forEach(function (typeName) {
  var display = bvxPixelDisplays[typeName];
  bvxCanvasDisplays[typeName] = {
    read: display.read,
    paint: function (widget, view, data, width, height, reply) {
      view.resized = false;
      display.paint(new BvxPixels(view, width, height), data, widget, reply);
      view.ctx.putImageData(view.imgData, 0, 0);
    },
  };
});
