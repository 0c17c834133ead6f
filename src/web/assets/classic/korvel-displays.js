// Display painting of the classic pages: every canvas record of an "/update"
// reply is read with bounds against its end marker, then painted into the
// view's pixel buffer (one image put per record); presses and drags on a
// display become the pending input of the next request.
//
// Rows count from 0 at the top of the canvas; columns are device pixels of
// the record's width. Served as part of "korvel.js", before the engine, which
// calls korvel_read_canvas and korvel_peq_fields.

var KORVEL_DISABLED_GREY = [64, 64, 64];
var KORVEL_BACKGROUND = [0, 0, 0];
var KORVEL_PANEL = [31, 31, 31];
var KORVEL_GRID = [63, 63, 63];
var KORVEL_MIDDLE = [127, 127, 127];
var KORVEL_WHITE = [255, 255, 255];
var KORVEL_GREEN = [0, 255, 0];
var KORVEL_YELLOW = [255, 255, 0];
var KORVEL_BLUE = [0, 127, 255];
var KORVEL_RF_BACKGROUND = [33, 37, 39];
var KORVEL_RF_BAR = [135, 155, 172];
var KORVEL_RF_GRID = [100, 100, 100];
var KORVEL_LOST = [127, 0, 0];
var KORVEL_LEVEL_BAR = [0, 63, 127];
var KORVEL_REFERENCE = [[127, 95, 0], [0, 127, 95]];
var KORVEL_BAND_COLOURS = [[255, 95, 95], [95, 255, 95], [95, 159, 255], [255, 223, 63], [223, 95, 255],
                           [63, 223, 223]];
// Word value of a receiver row that has nothing to show.
var KORVEL_NO_ROW = 32768;
// The frequency axis of the equaliser and multiband displays, Hz.
var KORVEL_AXIS_LOW_HZ = 10;
var KORVEL_AXIS_HIGH_HZ = 24000;
// The multiband level scale has this many steps; a grid line every sixth.
var KORVEL_BAND_STEPS = 48;
// A meter word above this (after / 16384) is the "no level" code.
var KORVEL_LEVEL_NONE_ABOVE = 2;

// Spectrum colour of intensity i: (min(2i, 255), i, min(4i, 255)).
var COLOR_SPECTRUM = [];
for (var korvel_i = 0; korvel_i < 256; korvel_i++) {
  COLOR_SPECTRUM[korvel_i] = [Math.min(2 * korvel_i, 255), korvel_i, Math.min(4 * korvel_i, 255)];
}

// The display that the mouse or a finger holds, released on any button up.
var KORVEL_PRESSED = null;

// ---- Bounded reading ----

function korvel_truncated() {
  var error = new RangeError("record ends before its data");
  error.korvel_truncated = true;
  return error;
}

// Reads the words of one record up to (not including) its end marker.
function KorvelCursor(words, pos, end) {
  this.words = words;
  this.pos = pos;
  this.end = end;
}

KorvelCursor.prototype.word = function () {
  if (this.pos >= this.end) throw korvel_truncated();
  return this.words[this.pos++];
};

// The next n words as a view into the reply (no copy).
KorvelCursor.prototype.block = function (n) {
  if (!(n >= 0) || this.pos + n > this.end) throw korvel_truncated();
  var from = this.pos;
  this.pos += n;
  return this.words.subarray(from, from + n);
};

KorvelCursor.prototype.left = function () {
  return this.end - this.pos;
};

// ---- Pixels ----

function korvel_plot(img, x, y, colour) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  var i = (y * img.width + x) * 4;
  var d = img.data;
  d[i] = colour[0];
  d[i + 1] = colour[1];
  d[i + 2] = colour[2];
  d[i + 3] = 255;
}

// Half-opacity plot: the grid shows through what is drawn below it.
function korvel_blend(img, x, y, colour) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  var i = (y * img.width + x) * 4;
  var d = img.data;
  d[i] = (d[i] + colour[0]) >> 1;
  d[i + 1] = (d[i + 1] + colour[1]) >> 1;
  d[i + 2] = (d[i + 2] + colour[2]) >> 1;
}

function korvel_fill(img, colour) {
  var d = img.data;
  for (var i = 0; i < d.length; i += 4) {
    d[i] = colour[0];
    d[i + 1] = colour[1];
    d[i + 2] = colour[2];
    d[i + 3] = 255;
  }
}

// Rows y0..y1 of column x, both included, in either order.
function korvel_vline(img, x, y0, y1, colour) {
  var from = Math.max(0, Math.min(y0, y1));
  var to = Math.min(img.height - 1, Math.max(y0, y1));
  for (var y = from; y <= to; y++) korvel_plot(img, x, y, colour);
}

// Columns x0..x1 of row y, both included.
function korvel_hline(img, y, x0, x1, colour) {
  var from = Math.max(0, Math.min(x0, x1));
  var to = Math.min(img.width - 1, Math.max(x0, x1));
  for (var x = from; x <= to; x++) korvel_plot(img, x, y, colour);
}

// Rows per column joined into a trace: each column's segment reaches the
// previous column's row. Rows outside the canvas break the trace.
function korvel_trace(img, rows, colour) {
  var previous = -1;
  for (var x = 0; x < rows.length && x < img.width; x++) {
    var row = rows[x];
    if (row < 0 || row >= img.height) {
      previous = -1;
      continue;
    }
    korvel_vline(img, x, previous < 0 ? row : previous, row, colour);
    previous = row;
  }
}

// Points (x, row) joined by straight segments, one vertical run per column.
function korvel_polyline(img, xs, rows, colour) {
  for (var j = 0; j < xs.length; j++) {
    if (j === 0) {
      korvel_plot(img, Math.round(xs[0]), Math.round(rows[0]), colour);
      continue;
    }
    var x0 = Math.round(xs[j - 1]);
    var x1 = Math.round(xs[j]);
    var previous = Math.round(rows[j - 1]);
    for (var x = x0 + 1; x <= x1; x++) {
      var row = Math.round(rows[j - 1] + (rows[j] - rows[j - 1]) * (x - x0) / (x1 - x0));
      korvel_vline(img, x, previous, row, colour);
      previous = row;
    }
    if (x1 === x0) korvel_vline(img, x0, previous, Math.round(rows[j]), colour);
  }
}

// Column of frequency hz on the axis from 10 Hz to 24 kHz.
function korvel_axis_x(width, hz) {
  return (width - 1) * Math.log(hz / KORVEL_AXIS_LOW_HZ) / Math.log(KORVEL_AXIS_HIGH_HZ / KORVEL_AXIS_LOW_HZ);
}

function korvel_decade_grid(img) {
  for (var hz = KORVEL_AXIS_LOW_HZ; hz <= KORVEL_AXIS_HIGH_HZ; hz *= 10) {
    korvel_vline(img, Math.round(korvel_axis_x(img.width, hz)), 0, img.height - 1, KORVEL_GRID);
  }
}

// ---- Waveform and MPX ----

// Fades the picture one step through the fade table (the afterglow).
function korvel_fade(img) {
  var d = img.data;
  for (var i = 0; i < d.length; i += 4) {
    d[i] = COLOR_FADE[d[i]];
    d[i + 1] = COLOR_FADE[d[i + 1]];
    d[i + 2] = COLOR_FADE[d[i + 2]];
    d[i + 3] = 255;
  }
}

// Columns of stride rows each (start2, start3, start4, end4, end3, end2, and
// for the waveform endred1, startred2) from column first on: three layers as
// intensity steps, the parts above endred1 and below startred2 in the red
// palette. With toBottom the third layer reaches the bottom edge.
function korvel_paint_layers(img, columns, first, stride, toBottom) {
  var intensity = [90, 170, 255];
  for (var x = first, q = 0; x < img.width && q + stride <= columns.length; x++, q += stride) {
    for (var layer = 0; layer < 3; layer++) {
      var from = columns[q + layer];
      var to = (toBottom && layer === 2) ? img.height : columns[q + 5 - layer];
      for (var y = from; y < to && y < img.height; y++) {
        var over = stride > 6 && (y < columns[q + 6] || y >= columns[q + 7]);
        korvel_plot(img, x, y, over ? COLOR_RED[intensity[layer]] : COLOR_YELLOW[intensity[layer]]);
      }
    }
  }
}

function korvel_paint_wave(w, view, c, img) {
  if (view.resized) korvel_fill(img, KORVEL_BACKGROUND);
  if (c.left() === 0) return;  // the server drew no picture this time
  var afterglow = c.word();
  var scroll = c.word();
  var first = c.word();
  var span = c.word();
  var columns = c.block(8 * Math.max(0, img.width - first));
  w.display_seconds = span / 2048;
  if (view.resized) {
    // A new canvas, already cleared: nothing to fade or scroll.
  } else if (afterglow) {
    korvel_fade(img);
  } else {
    // The old picture moves left by the scroll step; the columns that the
    // record redraws are cleared first.
    var d = img.data;
    var shift = Math.min(scroll, img.width);
    if (shift > 0) {
      for (var y = 0; y < img.height; y++) {
        var row = y * img.width * 4;
        d.copyWithin(row, row + shift * 4, row + img.width * 4);
      }
    }
    var clearFrom = Math.min(first, img.width - shift);
    for (var x = clearFrom; x < img.width; x++) korvel_vline(img, x, 0, img.height - 1, KORVEL_BACKGROUND);
  }
  korvel_paint_layers(img, columns, first, 8, false);
}

function korvel_paint_mpx(w, view, c, img) {
  if (view.resized) korvel_fill(img, KORVEL_BACKGROUND);
  if (c.left() === 0) return;
  var columns = c.block(6 * img.width);
  if (!view.resized) korvel_fade(img);
  korvel_paint_layers(img, columns, 0, 6, true);
}

// ---- Pixel-buffer displays ----

// Per column a row count n and ceil((n + 1) / 2) words of two intensities
// (high byte first) for the rows 0 to n; rows below n are dark.
function korvel_paint_spectrum(w, view, c, img) {
  var counts = [];
  var blocks = [];
  for (var x = 0; x < img.width; x++) {
    counts.push(c.word());
    blocks.push(c.block(Math.ceil((counts[x] + 1) / 2)));
  }
  for (x = 0; x < img.width; x++) {
    for (var y = 0; y < img.height; y++) {
      var i = 0;
      if (y <= counts[x]) {
        var word = blocks[x][y >> 1];
        i = (y & 1) ? (word & 0xFF) : (word >> 8);
      }
      korvel_plot(img, x, y, COLOR_SPECTRUM[i]);
    }
  }
}

// Per column a bar length (rows from the top edge), then per column the
// rows of two traces (each word + 1); a grid of 11 x 11 lines over it all.
function korvel_paint_rf(w, view, c, img) {
  var bars = c.block(img.width);
  var pairs = c.block(2 * img.width);
  var first = [];
  var second = [];
  for (var x = 0; x < img.width; x++) {
    first.push(pairs[2 * x] + 1);
    second.push(pairs[2 * x + 1] + 1);
  }
  korvel_fill(img, KORVEL_RF_BACKGROUND);
  for (x = 0; x < img.width; x++) {
    if (bars[x] > 0) korvel_vline(img, x, 0, bars[x] - 1, KORVEL_RF_BAR);
  }
  korvel_trace(img, first, KORVEL_WHITE);
  korvel_trace(img, second, KORVEL_YELLOW);
  var gridColumn = new Uint8Array(img.width);
  var gridRow = new Uint8Array(img.height);
  for (var k = 0; k <= 10; k++) {
    gridColumn[Math.round(k * (img.width - 1) / 10)] = 1;
    gridRow[Math.round(k * (img.height - 1) / 10)] = 1;
  }
  for (var y = 0; y < img.height; y++) {
    for (x = 0; x < img.width; x++) {
      if (gridColumn[x] || gridRow[y]) korvel_blend(img, x, y, KORVEL_RF_GRID);
    }
  }
}

// Four words per column: three rows relative to the middle line (two thirds
// down; signed, KORVEL_NO_ROW for none) and a word whose bit 15 marks the
// column as lost and whose low 15 bits count marks, one every 4 rows from the
// bottom edge up.
function korvel_paint_receiver(w, view, c, img) {
  var columns = c.block(4 * img.width);
  var middle = Math.floor(2 * img.height / 3);
  korvel_fill(img, KORVEL_PANEL);
  for (var y = 0; y < img.height; y += 32) korvel_hline(img, y, 0, img.width - 1, KORVEL_GRID);
  korvel_hline(img, middle, 0, img.width - 1, KORVEL_MIDDLE);
  for (var x = 0; x < img.width; x++) {
    var q = 4 * x;
    var state = columns[q + 3];
    if (state & 0x8000) korvel_vline(img, x, 0, img.height - 1, KORVEL_LOST);
    var marks = state & 0x7FFF;
    for (var m = 0; m < marks && img.height - 1 - 4 * m >= 0; m++) {
      korvel_plot(img, x, img.height - 1 - 4 * m, KORVEL_BLUE);
    }
    var rows = [];
    for (var r = 0; r < 3; r++) {
      var word = columns[q + r];
      rows.push(word === KORVEL_NO_ROW ? null : middle + ((word << 16) >> 16));
    }
    if (rows[1] !== null) korvel_plot(img, x, rows[1], KORVEL_GREEN);
    if (rows[2] !== null) korvel_plot(img, x, rows[2], KORVEL_YELLOW);
    if (rows[0] !== null) {
      korvel_plot(img, x, rows[0] - 4, KORVEL_WHITE);
      korvel_plot(img, x, rows[0] + 5, KORVEL_WHITE);
    }
  }
}

// Band levels (one row each, two lists: a bar from the first list's row down,
// a mark at the second list's row), then the band curves (one row per column)
// on a 48-step grid and the logarithmic frequency axis.
function korvel_paint_bands(w, view, c, img) {
  var repetitions = c.word();
  var bandCount = c.word();
  var curves = [];
  for (var r = 0; r < repetitions; r++) {
    for (var b = 0; b < bandCount; b++) {
      var flag = c.word();
      curves.push({ band: b, flag: flag, rows: c.block(img.width) });
    }
  }
  var levels = c.block(c.word());
  var marks = c.block(c.word());
  var count = Math.min(levels.length, marks.length);
  korvel_fill(img, KORVEL_PANEL);
  for (var k = 0; k <= KORVEL_BAND_STEPS; k += 6) {
    korvel_hline(img, Math.round(k * (img.height - 1) / KORVEL_BAND_STEPS), 0, img.width - 1, KORVEL_GRID);
  }
  korvel_decade_grid(img);
  for (var i = 0; i < count; i++) {
    var x0 = Math.floor(i * img.width / count);
    var x1 = Math.floor((i + 1) * img.width / count) - 2;
    for (var x = x0; x <= x1; x++) korvel_vline(img, x, levels[i], img.height - 1, KORVEL_LEVEL_BAR);
    korvel_hline(img, marks[i], x0, x1, KORVEL_BLUE);
  }
  for (var j = 0; j < curves.length; j++) {
    var colour = KORVEL_BAND_COLOURS[curves[j].band % KORVEL_BAND_COLOURS.length];
    if (!curves[j].flag) colour = [colour[0] >> 1, colour[1] >> 1, colour[2] >> 1];
    korvel_trace(img, curves[j].rows, colour);
  }
}

// ---- Equaliser curve ----

function korvel_peq_db(word) {
  return (word - 32768) / 512;
}

// The curve's value scale: +-range dB, or 0 to range on the percentage scale.
function korvel_peq_row(peq, height, value) {
  var fraction = peq.percentage ? value / peq.range : (value / peq.range + 1) / 2;
  return (height - 1) * (1 - fraction);
}

function korvel_peq_value(peq, height, y) {
  var fraction = 1 - y / Math.max(1, height - 1);
  fraction = Math.max(0, Math.min(1, fraction));
  return peq.percentage ? fraction * peq.range : (2 * fraction - 1) * peq.range;
}

// Reads the curve into w.peq; points the user changed and not yet sent twice
// keep their local values.
function korvel_read_peq(w, c) {
  var range = c.word();
  var percentage = c.word() !== 0;
  var levels = c.block(c.word());
  var points = c.block(c.word());
  var reference44 = c.block(c.word());
  var reference48 = c.block(c.word());
  var peq = w.peq;
  if (!peq || peq.points.length !== points.length) {
    peq = w.peq = { points: new Float64Array(points.length), dirty: new Uint8Array(points.length) };
  }
  peq.range = range > 0 ? range : 1;
  peq.percentage = percentage;
  peq.levels = Array.prototype.map.call(levels, korvel_peq_db);
  peq.references = [
    { topHz: 22050, values: Array.prototype.map.call(reference44, korvel_peq_db) },
    { topHz: 24000, values: Array.prototype.map.call(reference48, korvel_peq_db) }
  ];
  for (var i = 0; i < points.length; i++) {
    if (!(peq.dirty[i] > 0)) peq.points[i] = korvel_peq_db(points[i]);
  }
}

// A curve of values spread evenly on the log axis from 10 Hz to topHz.
function korvel_peq_curve(img, peq, values, topHz, colour) {
  var n = values.length;
  if (n === 0) return;
  var xs = [];
  var rows = [];
  for (var j = 0; j < n; j++) {
    var hz = n > 1 ? KORVEL_AXIS_LOW_HZ * Math.pow(topHz / KORVEL_AXIS_LOW_HZ, j / (n - 1)) : KORVEL_AXIS_LOW_HZ;
    xs.push(korvel_axis_x(img.width, hz));
    rows.push(korvel_peq_row(peq, img.height, values[j]));
  }
  korvel_polyline(img, xs, rows, colour);
}

function korvel_draw_peq(w, img) {
  var peq = w.peq;
  var zero = Math.round(korvel_peq_row(peq, img.height, 0));
  korvel_fill(img, KORVEL_PANEL);
  korvel_decade_grid(img);
  korvel_hline(img, zero, 0, img.width - 1, KORVEL_MIDDLE);
  var bands = peq.levels.length;
  for (var b = 0; b < bands; b++) {
    var row = Math.round(korvel_peq_row(peq, img.height, peq.levels[b]));
    var x0 = Math.floor(b * img.width / bands);
    var x1 = Math.floor((b + 1) * img.width / bands) - 2;
    for (var x = x0; x <= x1; x++) korvel_vline(img, x, zero, row, KORVEL_LEVEL_BAR);
  }
  for (var r = 0; r < peq.references.length; r++) {
    korvel_peq_curve(img, peq, peq.references[r].values, peq.references[r].topHz, KORVEL_REFERENCE[r]);
  }
  korvel_peq_curve(img, peq, peq.points, KORVEL_AXIS_HIGH_HZ, COLOR_YELLOW[255]);
}

function korvel_paint_peq(w, view, c, img) {
  korvel_read_peq(w, c);
  korvel_draw_peq(w, img);
}

// The request fields of the changed points: 1, then index and value word per
// point; each point goes out in two requests.
function korvel_peq_fields(w) {
  var peq = w.peq;
  if (!peq) return [];
  var fields = [];
  for (var i = 0; i < peq.dirty.length; i++) {
    if (!(peq.dirty[i] > 0)) continue;
    var word = Math.round(32768 + 512 * peq.points[i]);
    fields.push(i, Math.max(0, Math.min(65535, word)));
    peq.dirty[i]--;
  }
  return fields.length > 0 ? [1].concat(fields) : fields;
}

// The point nearest to column x; the points span the width evenly.
function korvel_peq_index(peq, width, x) {
  var n = peq.points.length;
  if (n <= 1) return 0;
  var i = Math.round(x * (n - 1) / Math.max(1, width - 1));
  return Math.max(0, Math.min(n - 1, i));
}

function korvel_peq_set(peq, i, value) {
  peq.points[i] = value;
  peq.dirty[i] = 2;
}

// Sets the point under (x, y); with a previous position every point between
// the two is set on the straight line joining them.
function korvel_peq_draw(w, view, x, y, pressed) {
  var peq = w.peq;
  var img = view.image;
  if (!peq || !img || peq.points.length === 0) return;
  var i = korvel_peq_index(peq, img.width, x);
  var value = korvel_peq_value(peq, img.height, y);
  var last = pressed ? null : view.peq_last;
  if (!last || last.index === i) {
    korvel_peq_set(peq, i, value);
  } else {
    var step = i > last.index ? 1 : -1;
    for (var k = last.index + step; k !== i + step; k += step) {
      korvel_peq_set(peq, k, last.value + (value - last.value) * (k - last.index) / (i - last.index));
    }
  }
  view.peq_last = { index: i, value: value };
  korvel_draw_peq(w, img);
  view.context.putImageData(img, 0, 0);
}

// ---- Meters ----

function korvel_level(word) {
  var x = word / 16384;
  return x > KORVEL_LEVEL_NONE_ABOVE ? -1 : x;
}

// One meter bar over rows y0..y1: the main part from the origin to main, the
// extra part on from there to extra, then the overlay, gate and median marks
// (each only when 0 or more). Mirrored when alignRight is set.
function korvel_meter_bar(img, y0, y1, v, origin, alignRight, hold) {
  var palette = hold ? COLOR_RED : COLOR_YELLOW;
  var column = function (fraction) {
    var x = Math.round(Math.max(0, Math.min(1, fraction)) * img.width);
    return alignRight ? img.width - x : x;
  };
  var span = function (a, b, colour) {
    var xa = column(a);
    var xb = column(b);
    for (var x = Math.min(xa, xb); x < Math.max(xa, xb); x++) korvel_vline(img, x, y0, y1, colour);
  };
  var mark = function (value, colour) {
    if (value >= 0) korvel_vline(img, Math.min(img.width - 1, column(value)), y0, y1, colour);
  };
  for (var y = y0; y <= y1; y++) korvel_hline(img, y, 0, img.width - 1, KORVEL_PANEL);
  if (origin + v.main >= 0) {
    span(origin, origin + v.main, palette[255]);
    if (v.extra > origin + v.main) span(origin + v.main, v.extra, palette[128]);
  } else if (v.extra >= 0) {
    span(origin, v.extra, palette[128]);
  }
  mark(v.overlay, COLOR_RED[255]);
  mark(v.gate, KORVEL_BLUE);
  mark(v.median, KORVEL_WHITE);
}

// Span in dB, the mirror flag, main, extra, overlay, median, the colour code
// and an error text (its length in words, then the words).
function korvel_paint_meter_one(w, view, c, img) {
  var dbs = c.word();
  var alignRight = c.word() !== 0;
  var value = { main: korvel_level(c.word()), extra: korvel_level(c.word()), overlay: korvel_level(c.word()),
                median: korvel_level(c.word()), gate: -1, color_scheme: (c.word() << 16) >> 16 };
  var length = c.word();
  var error = c.block(length);
  value.error = korvel_text(error, 0, error.length);
  w.dbs = dbs;
  w.align_right = alignRight;
  w.value = value;
  korvel_fill(img, KORVEL_PANEL);
  // Colour code 16 is a meter's hold colour.
  korvel_meter_bar(img, 0, img.height - 1, value, 0, alignRight, value.color_scheme === 16);
}

// Span, mirror flag, main, extra, overlay-or-gate and median of both
// channels, the gate flag, and per channel whether it shows its hold colour.
function korvel_paint_meter_two(w, view, c, img) {
  var dbs = c.word();
  var alignRight = c.word() !== 0;
  var main = [korvel_level(c.word()), korvel_level(c.word())];
  var extra = [korvel_level(c.word()), korvel_level(c.word())];
  var overlay = [korvel_level(c.word()), korvel_level(c.word())];
  var median = [korvel_level(c.word()), korvel_level(c.word())];
  var gate = c.word() !== 0;
  var hold = [c.word() !== 0, c.word() !== 0];
  var channels = [0, 1].map(function (k) {
    return { main: main[k], extra: extra[k], overlay: gate ? -1 : overlay[k], median: median[k],
             gate: gate ? overlay[k] : -1, color_scheme: hold[k] };
  });
  var average = {};
  ["main", "extra", "overlay", "median", "gate"].forEach(function (key) {
    average[key] = (channels[0][key] + channels[1][key]) / 2;
  });
  average.color_scheme = hold[0];
  // Colour 27: a centred meter; the bar grows from the middle.
  var origin = 0;
  if (w.color === 27) {
    origin = 0.5;
    channels.concat([average]).forEach(function (v) {
      v.main = (v.main >= 0.5 ? v.main : v.extra) - 0.5;
      v.extra = -1;
    });
  }
  w.dbs = dbs;
  w.align_right = alignRight;
  w.origin = origin;
  w.value = channels;
  w.value_average = average;
  korvel_fill(img, KORVEL_PANEL);
  var half = Math.floor(img.height / 2);
  korvel_meter_bar(img, 0, half - 1, channels[0], origin, alignRight, hold[0]);
  korvel_meter_bar(img, img.height - half, img.height - 1, channels[1], origin, alignRight, hold[1]);
}

var KORVEL_PAINTERS = {
  WAVE: korvel_paint_wave,
  MPX: korvel_paint_mpx,
  SPECTRUM: korvel_paint_spectrum,
  RF: korvel_paint_rf,
  PEQ: korvel_paint_peq,
  MBBANDS: korvel_paint_bands,
  TESSARYNRECEIVER: korvel_paint_receiver,
  DISPLAYONE: korvel_paint_meter_one,
  DISPLAYTWO: korvel_paint_meter_two
};

function korvel_painter(type) {
  for (var name in KORVEL_PAINTERS) {
    if (type === korvel_type(name)) return KORVEL_PAINTERS[name];
  }
  return null;
}

// ---- Mouse and touch ----

function korvel_display_press(w, view, x, y) {
  KORVEL_PRESSED = view;
  view.pressed = true;
  if (w.type === korvel_type("PEQ")) {
    korvel_peq_draw(w, view, x, y, true);
  } else if (w.type === korvel_type("RF")) {
    w.dirty = 1;
  } else if (w.type === korvel_type("WAVE")) {
    view.drag_x = x;
  }
}

// Drags: on a waveform every whole pixel to the right is one zoom step in
// (a shorter span), to the left one step out.
function korvel_display_move(w, view, x, y) {
  if (!view.pressed) return;
  if (w.type === korvel_type("PEQ")) {
    korvel_peq_draw(w, view, x, y, false);
  } else if (w.type === korvel_type("WAVE")) {
    var steps = Math.trunc(x - view.drag_x);
    if (steps === 0) return;
    view.drag_x += steps;
    view.dirty_value -= steps;
    view.dirty = 1;
  }
}

function korvel_display_release() {
  if (KORVEL_PRESSED) KORVEL_PRESSED.pressed = false;
  KORVEL_PRESSED = null;
  SCROLLING.block = false;
  SCROLLING.touch_block = false;
}

// Mouse and touch handlers of a display's canvas; positions in canvas pixels.
function korvel_attach_pointer(w, view, canvas) {
  var at = function (event) {
    var point = (event.touches && event.touches.length > 0) ? event.touches[0] : event;
    var rect = canvas.getBoundingClientRect();
    return {
      x: (point.clientX - rect.left) * canvas.width / (rect.width || canvas.width),
      y: (point.clientY - rect.top) * canvas.height / (rect.height || canvas.height)
    };
  };
  var press = function (event, touch) {
    if (touch) SCROLLING.touch_block = true;
    else SCROLLING.block = true;
    var p = at(event);
    korvel_display_press(w, view, p.x, p.y);
  };
  var move = function (event) {
    var p = at(event);
    korvel_display_move(w, view, p.x, p.y);
  };
  canvas.addEventListener("mousedown", function (event) { press(event, false); });
  canvas.addEventListener("touchstart", function (event) { press(event, true); });
  canvas.addEventListener("mousemove", move);
  canvas.addEventListener("touchmove", move);
  canvas.addEventListener("mouseup", korvel_display_release);
  canvas.addEventListener("touchend", korvel_display_release);
  if (typeof window !== "undefined" && window.addEventListener && !korvel_attach_pointer.released) {
    // A button released outside the canvas frees the page as well.
    korvel_attach_pointer.released = true;
    window.addEventListener("mouseup", korvel_display_release);
    window.addEventListener("touchend", korvel_display_release);
    window.addEventListener("touchcancel", korvel_display_release);
  }
}

// ---- Records ----

function korvel_view_of(w, view) {
  if (!w.view || !w.view[view] || !w.view[view].element) return null;
  return w.view[view];
}

// Paints one canvas record of the given type (payload from p, end marker at
// end); returns the position behind what it read.
function korvel_read_canvas(w, id, viewIndex, words, p, end, type) {
  var c = new KorvelCursor(words, p, end);
  var width, height, enabled, flags;
  try {
    width = c.word();
    height = c.word();
    enabled = c.word();
    flags = c.word();
  } catch (e) {
    if (!e.korvel_truncated) throw e;
    korvel_hooks.log("Truncated record: type " + type + " id " + id);
    return end;
  }
  w.enabled = enabled;
  w.active = (flags & 1) != 0;
  w.editable = (flags & 2) != 0;
  var view = korvel_view_of(w, viewIndex);
  if (!view) {
    korvel_hooks.log("No view " + viewIndex + " of display " + id);
    return end;
  }
  if (!(width > 0 && height > 0) || !w.active) return end;
  var painter = korvel_painter(type);
  if (!painter) return end;
  // A new size is painted into a new image (a new, cleared canvas to the
  // painter) and only then given to the canvas: setting the canvas size clears
  // it, which a truncated record must not do.
  var canvas = view.element;
  var fresh = canvas.width !== width || canvas.height !== height || !view.image;
  var context = fresh ? canvas.getContext("2d") : view.context;
  var img = fresh ? context.createImageData(width, height) : view.image;
  if (enabled) {
    var wasResized = view.resized;
    view.resized = wasResized || fresh;
    try {
      painter(w, view, c, img);
    } catch (e) {
      view.resized = wasResized;
      if (!e.korvel_truncated) throw e;
      korvel_hooks.log("Truncated record: type " + type + " id " + id);
      return end;
    }
    view.resized = false;
  } else {
    korvel_fill(img, KORVEL_DISABLED_GREY);
    // The next painter starts on a cleared picture.
    if (fresh) view.resized = true;
  }
  if (fresh) {
    canvas.width = width;
    canvas.height = height;
    view.context = context;
    view.image = img;
    view.forced = true;
  }
  if (!view.handlers && canvas.addEventListener) {
    view.handlers = true;
    korvel_attach_pointer(w, view, canvas);
  }
  view.context.putImageData(img, 0, 0);
  return enabled ? c.pos : end;
}
