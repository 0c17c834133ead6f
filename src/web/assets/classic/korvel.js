// Update engine of the classic settings pages.
//
// Builds one "/update" request per animation frame from the widget elements
// of the page (classic "oldstyle" widgets and display canvases), sends it over
// a WebSocket (after ten WebSocket errors by plain HTTP POST), reads the
// binary reply records and hands their states to the page's update_old_*
// functions; the page hands user changes in through on_receive. Served as
// "korvel.js" after js-sha256 and password-hash.js, which it uses for the
// password entry, and korvel-displays.js, which paints the displays and
// gives the bounded record cursor (KorvelCursor).

var WIDGET = [];
var OLDSTYLE = false;
var SERVER_NEXTDATA = "";
var SERVER_CURRENTDATA = "";
var SERVER_REQUEST_WAITING = false;
var SERVER_errors = 0;
var SERVER_maxErrors = 10;
var SERVER_URL = "";
var WEBSOCKET_socket = null;
var WEBSOCKET_open = false;
var WEBSOCKET_opening = false;
var WEBSOCKET_errors = 0;
var WEBSOCKET_failed = false;
var button_click_id = 1;
var SCROLLING = { block: false, touch_block: false, x: 0, y: 0 };
var PAUSE = false;
var COLOR_YELLOW = [];
var COLOR_RED = [];
var COLOR_FADE = [];

var KORVEL_END_MARKER = 9999;

// Replaced by tests outside a browser.
var korvel_hooks = {
  alert: function (text) { window.alert(text); },
  reload: function () { window.location.reload(); },
  log: function (text) { if (typeof console !== "undefined") console.log(text); }
};

function korvel_type(name) {
  return (typeof WIDGETTYPE !== "undefined") ? WIDGETTYPE[name] : undefined;
}

// ---- Colour tables ----

function korvel_build_colour_tables() {
  for (var i = 0; i < 256; i++) {
    // yellow to black: intensity i
    COLOR_YELLOW[i] = [i, Math.round(i * 0.85), Math.round(i * 0.1)];
    COLOR_RED[i] = [i, Math.round(i * 0.12), Math.round(i * 0.12)];
    // four fade steps: each halves towards the background
    COLOR_FADE[i] = Math.floor(i * 3 / 4);
  }
}

// ---- User changes ----

// Takes a user change of the page: the value goes out with the next request.
function on_receive(event, data) {
  var w = WIDGET[data.id];
  if (!w) return;
  var value = data.value;
  switch (w.type) {
    case korvel_type("SLIDER"):
      w.dirty_position = w.value = parseFloat(unescape(String(value)));
      w.dirty = 2;
      break;
    case korvel_type("BOOL_CHECK"):
    case korvel_type("BOOL_SWITCH"):
      w.dirty_value = w.value = (Number(value) != 0) ? 1 : 0;
      w.dirty = 2;
      break;
    case korvel_type("ENUM"):
    case korvel_type("ENUMACTION2A"):
      // On a preset list the chosen entry goes out as a load (1, value, what).
      w.dirty_value = parseInt(unescape(String(value)), 10);
      w.dirty = 2;
      break;
    case korvel_type("ENUMACTION2"):
      w.dirty_value = parseInt(unescape(String(value)), 10);
      w.dirty = 1;
      w.preset_reload = true;
      break;
    case korvel_type("STRING"):
      if (typeof isHashedPasswordId === "function" && isHashedPasswordId(data.id)) {
        var hash = passwordHash(String(value));
        if (hash === null) {
          korvel_hooks.alert("The password may only contain Latin-1 characters.");
          return;
        }
        w.dirty_value = hash;
      } else {
        w.dirty_value = String(value);
      }
      w.dirty = 2;
      break;
    case korvel_type("DEC"):
    case korvel_type("HEX"):
      w.dirty_value = unescape(String(value));
      w.dirty = 2;
      break;
    case korvel_type("BUTTON"):
      w.dirty_value = 1;
      w.dirty = 1;
      break;
  }
}

// ---- Requests ----

function korvel_codes(text) {
  var codes = [];
  for (var i = 0; i < text.length; i++) codes.push(text.charCodeAt(i) & 0xFF);
  return codes;
}

function korvel_float_bits(x) {
  var buffer = new DataView(new ArrayBuffer(4));
  buffer.setFloat32(0, x);
  return buffer.getUint32(0);
}

// The type fields of one record: a new value when one is pending, else none.
function korvel_type_fields(w, view) {
  var fields = [];
  switch (w.type) {
    case korvel_type("SLIDER"):
      if (w.dirty > 0) {
        fields = [1, korvel_float_bits(w.dirty_position), 0];
        w.dirty--;
      } else if (w.dirty_t > 0) {
        fields = [3].concat(korvel_codes(w.dirty_text));
        w.dirty_t--;
      }
      break;
    case korvel_type("BOOL_CHECK"):
    case korvel_type("BOOL_SWITCH"):
      if (w.dirty > 0) {
        fields = [w.dirty_value ? 1 : 0];
        w.dirty--;
      }
      break;
    case korvel_type("HEX"):
      if (w.dirty > 0) {
        fields = [parseInt(w.dirty_value, 16) >>> 0];
        w.dirty--;
      }
      break;
    case korvel_type("DEC"):
    case korvel_type("STRING"):
      // The server reads the text from the second field on.
      if (w.dirty > 0) {
        fields = [0].concat(korvel_codes(String(w.dirty_value)));
        w.dirty--;
      }
      break;
    case korvel_type("ENUM"):
    case korvel_type("ENUMACTION2"):
      if (w.dirty > 0) {
        var u = w.dirty_value >>> 0;
        fields = [u & 0xFFFF, (u >>> 16) & 0xFFFF];
        w.dirty--;
      }
      break;
    case korvel_type("ENUMACTION2A"):
      // A pending save: 2, the author, name, description and format (each its
      // length and one byte per character), then 1 to overwrite, else 0. It
      // goes out once. Else a pending load: 1, the value and what to load.
      if (w.save) {
        var save = w.save;
        var texts = [save.author, save.name, save.description, save.format];
        fields = [2];
        for (var t = 0; t < texts.length; t++) {
          var codes = korvel_codes(String(texts[t]));
          fields = fields.concat([codes.length], codes);
        }
        fields.push(save.overwrite ? 1 : 0);
        w.save = null;
      } else if (w.dirty > 0) {
        fields = [1, w.dirty_value, w.dirty_what || 0];
        w.dirty--;
      }
      break;
    case korvel_type("BUTTON"):
      if (w.dirty > 0) {
        fields = [button_click_id++];
        w.dirty--;
      }
      break;
    case korvel_type("RF"):
      if (w.dirty > 0) {
        fields = [1];
        w.dirty--;
      }
      break;
    case korvel_type("PEQ"):
      fields = korvel_peq_fields(w);
      break;
    case korvel_type("WAVE"):
      if (view && view.dirty) {
        var zoom = view.dirty_value + 32768;
        if (zoom >= 0 && zoom <= 65535) fields = [zoom];
        view.dirty = 0;
        view.dirty_value = 0;
      }
      break;
  }
  return fields;
}

function korvel_is_canvas_type(type) {
  var names = ["WAVE", "MPX", "SPECTRUM", "RF", "PEQ", "MBBANDS", "TESSARYNRECEIVER", "DISPLAYONE", "DISPLAYTWO"];
  for (var i = 0; i < names.length; i++) {
    if (type === korvel_type(names[i])) return true;
  }
  return false;
}

// The elements that carry widgets, in request order.
function korvel_elements(doc) {
  var list = [];
  var classes = ["well-slider", "switch", "checkbox", "btn-checkbox"];
  for (var c = 0; c < classes.length; c++) {
    var found = doc.getElementsByClassName(classes[c]);
    for (var i = 0; i < found.length; i++) list.push(found[i]);
  }
  var canvases = doc.getElementsByTagName("canvas");
  for (var j = 0; j < canvases.length; j++) list.push(canvases[j]);
  var old = doc.getElementsByClassName("oldstyle");
  OLDSTYLE = old.length > 0;
  for (var k = 0; k < old.length; k++) list.push(old[k]);
  return list;
}

// The request path for the page's elements: "/update" + GUI_INDEX + "/" and
// one record per element.
function korvel_build_request(elements) {
  var text = "/update" + GUI_INDEX + "/";
  var seen = {};
  for (var i = 0; i < elements.length; i++) {
    var element = elements[i];
    var id = parseInt(element.id, 10);
    var w = WIDGET[id];
    if (isNaN(id) || !w) continue;
    var index = seen[id] || 0;
    seen[id] = index + 1;
    if (!w.initialized) {
      w.initialized = true;
      w.is_new = true;
      w.view = [];
      w.dirty = 0;
    }
    var view = w.view[index];
    if (!view) {
      view = w.view[index] = { is_new: true, forced: true, width: -1, height: -1, dirty: 0, dirty_value: 0 };
    }
    var width = 0;
    var height = 0;
    var canvas = element.tagName && element.tagName.toLowerCase() === "canvas";
    if (canvas) {
      width = Math.floor(element.clientWidth || 0);
      height = Math.floor(element.clientHeight || 0);
      if (w.canvas_max_width && width > w.canvas_max_width) width = w.canvas_max_width;
      if (width !== view.width || height !== view.height) view.forced = true;
      view.element = element;
    }
    var forced = (view.forced || view.is_new) ? 1 : 0;
    if (forced) {
      view.width = width;
      view.height = height;
    }
    view.forced = false;
    view.is_new = false;
    var record = [id, index, width, height, forced].concat(korvel_type_fields(w, view));
    text += record.join(",") + "/";
  }
  return text;
}

// ---- Reply reading ----

function korvel_text(words, start, end, byteLength) {
  var text = "";
  for (var i = start; i < end; i++) {
    var high = (words[i] >> 8) & 0xFF;
    var low = words[i] & 0xFF;
    text += String.fromCharCode(high);
    if (byteLength !== undefined) {
      if (text.length >= byteLength) break;
      text += String.fromCharCode(low);
      if (text.length >= byteLength) break;
    } else if (low !== 0 || i + 1 < end) {
      text += String.fromCharCode(low);
    }
  }
  return text;
}

function korvel_bus_receive(data) {
  if (typeof Korvel !== "undefined" && Korvel.event) Korvel.event("receive", data);
}

function korvel_read_slider(w, id, words, p) {
  var enabled = words[p + 2];
  var flags = words[p + 3];
  var count = words[p + 4] + words[p + 5] * 65536;
  var current = words[p + 6] + words[p + 7] * 65536;
  var preset = words[p + 8] + words[p + 9] * 65536;
  var q = p + 10;
  var valueLength = words[q];
  var valueText = korvel_text(words, q + 1, q + 1 + Math.ceil(valueLength / 2), valueLength);
  q += 1 + Math.ceil(valueLength / 2);
  var numberLength = words[q];
  var numberText = korvel_text(words, q + 1, q + 1 + Math.ceil(numberLength / 2), numberLength);
  q += 1 + Math.ceil(numberLength / 2);
  w.enabled = enabled;
  w.active = (flags & 1) != 0;
  w.editable = (flags & 2) != 0;
  if (w.dirty > 0) w.dirty--;
  w.text.value[0] = valueText;
  w.text.value_number = numberText;
  if (!(w.dirty > 0) && count > 0) {
    w.value = current / count;
    w.preset_default_value = preset / count;
  }
  w.number_slider_pos = count;
  w.current_slider_pos = current;
  var relative = (w.dirty > 0) ? w.dirty_position : (count > 0 ? current / count : 0);
  if (OLDSTYLE && typeof update_old_slider === "function") update_old_slider(id, enabled, valueText, relative);
  korvel_bus_receive({ id: id, value: relative, text: valueText });
  return q;
}

function korvel_read_bool(w, id, words, p) {
  var enabled = words[p + 2];
  w.enabled = enabled;
  w.active = (words[p + 3] & 1) != 0;
  w.editable = (words[p + 3] & 2) != 0;
  if (w.dirty > 0) w.dirty--;
  if (!(w.dirty > 0)) w.value = words[p + 4] ? 1 : 0;
  if (OLDSTYLE && typeof update_old_checkbox === "function") update_old_checkbox(id, enabled, w.value);
  korvel_bus_receive({ id: id, value: w.value });
  return p + 5;
}

// The choice rule of ENUM, ENUMACTION2 and the preset list: a new widget
// starts without a pending change; a pending change keeps its value until its
// count has run out. Returns whether a change is still pending.
function korvel_take_choice(w, enabled, flags, value) {
  if (w.is_new) {
    w.is_new = false;
    w.forced = true;
    w.dirty = 0;
    w.dirty_value = -1;
  }
  w.enabled = enabled;
  w.active = (flags & 1) != 0;
  w.editable = (flags & 2) != 0;
  if (w.dirty > 0) w.dirty--;
  var pending = w.dirty > 0;
  w.value = pending ? w.dirty_value : value;
  return pending;
}

function korvel_read_enum(w, id, words, p, action2) {
  var enabled = words[p];
  var pending = korvel_take_choice(w, enabled, words[p + 1], (words[p + 2] | (words[p + 3] << 16)) | 0);
  var value = w.value;
  var must_reload = (w.preset_reload && value >= 0x8000 && value <= 0x80FF) || pending;
  if (w.preset_reload && !pending) w.preset_reload = false;
  if (OLDSTYLE && typeof update_old_enum === "function") update_old_enum(id, enabled, value, action2, must_reload);
  korvel_bus_receive({ id: id, value: value });
  return p + 4;
}

var KORVEL_PRESET_TEXTS = ["id", "author", "name", "description", "format"];

// The preset list: enabled, flags, the value word and the status bits (1
// loaded, 2 saved, 4 deleted), then entries up to the record's end. An entry:
// activated order (65535 for none), built-in flag, contents bits (1 clean-up,
// 2 processing, 4 FM, 8 configuration), latency, date and time (4 words), and
// the texts of KORVEL_PRESET_TEXTS, each its length in words and the words.
// The whole record is read before anything is applied: a record that does not
// end with a whole entry is logged and not applied at all.
function korvel_read_preset_list(w, id, words, p, end) {
  var c = new KorvelCursor(words, p, end);
  var enabled, flags, value, status;
  var options = [];
  try {
    enabled = c.word();
    flags = c.word();
    value = c.word();
    status = c.word();
    while (c.left() > 0) {
      var order = c.word();
      var entry = { order: order === 65535 ? -1 : order };
      entry.builtIn = c.word() !== 0;
      entry.contents = c.word();
      entry.latency = c.word();
      entry.date = Array.prototype.slice.call(c.block(4));
      for (var k = 0; k < KORVEL_PRESET_TEXTS.length; k++) {
        var text = c.block(c.word());
        entry[KORVEL_PRESET_TEXTS[k]] = korvel_text(text, 0, text.length);
      }
      options.push(entry);
    }
  } catch (e) {
    if (!e.korvel_truncated) throw e;
    korvel_log_malformed(korvel_type("ENUMACTION2A"), id, end - p + 1, words, end);
    return end;
  }
  korvel_take_choice(w, enabled, flags, value);
  w.options = options;
  // The status bits only set the marks; nothing here clears them.
  if (status & 1) w.loaded = true;
  if (status & 2) w.saved = true;
  if (status & 4) w.deleted = true;
  return c.pos;
}

function korvel_read_text(w, id, words, p, end) {
  var enabled = words[p + 2];
  var text = korvel_text(words, p + 4, end);
  if (w.is_new) {
    w.is_new = false;
    w.forced = true;
    w.dirty = 0;
  }
  w.enabled = enabled;
  w.active = (words[p + 3] & 1) != 0;
  w.editable = (words[p + 3] & 2) != 0;
  var isString = w.type === korvel_type("STRING");
  var showsField = OLDSTYLE && typeof update_old_string === "function" && w.type !== korvel_type("LISTMANAGER");
  // On a classic page a text change counts down by two per reply.
  if (w.dirty > 0) w.dirty -= (isString && OLDSTYLE) ? 2 : 1;
  if (w.dirty < 0) w.dirty = 0;
  if (w.dirty > 0) return end;
  if (w.is_password) {
    // The server sends "*" for a stored secret and never the secret itself:
    // only its emptying of a stored entry (the entry was used) clears the field.
    var emptied = text === "" && w.entry_text !== undefined && w.entry_text !== "";
    w.entry_text = text;
    if (emptied && showsField) update_old_string(id, enabled, "");
    return end;
  }
  w.value = text;
  // The field shows what the server keeps, e.g. a port cut to its range.
  if (showsField) update_old_string(id, enabled, text);
  if (isString) korvel_bus_receive({ id: id, value: text, text: text });
  return end;
}

function korvel_log_malformed(type, id, size, words, end) {
  korvel_hooks.log("Malformed record: type " + type + " id " + id + " size " + size + " words around " +
                   Array.prototype.slice.call(words, Math.max(0, end - 2), end + 3).join(","));
}

// Reads every record of a reply (a Uint16Array of little-endian words).
function korvel_read_reply(words) {
  var p = 0;
  while (p < words.length - 2) {
    var type = words[p];
    var size = words[p + 1];
    var id = words[p + 2];
    var view = words[p + 3];
    var payload = p + 4;
    var end = payload + size - 1;   // the end marker's place
    var next = end + 1;
    if (size < 1 || end >= words.length) {
      korvel_hooks.log("Malformed record: type " + type + " id " + id + " size " + size);
      return;
    }
    if (words[end] !== KORVEL_END_MARKER) {
      // A record without its end marker is not applied: skipped by its size.
      korvel_log_malformed(type, id, size, words, end);
      p = next;
      continue;
    }
    var w = WIDGET[id];
    var consumed = end;
    if (w) {
      try {
        if (type === korvel_type("SLIDER")) consumed = korvel_read_slider(w, id, words, payload);
        else if (type === korvel_type("BOOL_CHECK") || type === korvel_type("BOOL_SWITCH") ||
                 type === korvel_type("BOOL_STATUS")) consumed = korvel_read_bool(w, id, words, payload);
        else if (type === korvel_type("ENUM")) consumed = korvel_read_enum(w, id, words, payload, false);
        else if (type === korvel_type("ENUMACTION2")) consumed = korvel_read_enum(w, id, words, payload, true);
        else if (type === korvel_type("ENUMACTION2A")) consumed = korvel_read_preset_list(w, id, words, payload, end);
        else if (type === korvel_type("STRING") || type === korvel_type("DEC") || type === korvel_type("HEX") ||
                 type === korvel_type("LISTMANAGER")) consumed = korvel_read_text(w, id, words, payload, end);
        else if (type === korvel_type("BUTTON") || type === korvel_type("HEADER")) {
          w.enabled = words[payload];
          w.active = (words[payload + 1] & 1) != 0;
          w.editable = (words[payload + 1] & 2) != 0;
          consumed = payload + 2;
          if (type === korvel_type("BUTTON") && OLDSTYLE && typeof update_old_button === "function") {
            update_old_button(id, w.enabled);
          }
        } else if (korvel_is_canvas_type(type)) consumed = korvel_read_canvas(w, id, view, words, payload, end, type);
      } catch (e) {
        korvel_hooks.log("Record of " + id + " not read: " + e);
      }
    }
    if (consumed !== end && words[consumed] !== KORVEL_END_MARKER) korvel_log_malformed(type, id, size, words, end);
    p = next;
  }
}

// ---- Transport ----

function korvel_session_expired() {
  PAUSE = true;
  korvel_hooks.alert("Your session has expired");
  korvel_hooks.reload();
}

// A WebSocket reply: a big-endian status, then the words.
function korvel_websocket_message(buffer) {
  var bytes = new Uint8Array(buffer);
  SERVER_REQUEST_WAITING = false;
  if (bytes.length < 2) return;
  var status = (bytes[0] << 8) | bytes[1];
  if (status === 0) {
    var count = Math.floor((bytes.length - 2) / 2);
    SERVER_NEXTDATA = new Uint16Array(buffer.slice(2, 2 + count * 2));
    WEBSOCKET_errors = 0;
    return;
  }
  WEBSOCKET_errors++;
  if (status === 409) {
    korvel_session_expired();
  } else {
    korvel_hooks.log("Server status " + status + ": " + String.fromCharCode.apply(null, bytes.subarray(2)));
  }
  korvel_websocket_close();
}

function korvel_websocket_close() {
  if (WEBSOCKET_socket) {
    try { WEBSOCKET_socket.close(); } catch (e) { /* already closed */ }
  }
  WEBSOCKET_socket = null;
  WEBSOCKET_open = false;
  WEBSOCKET_opening = false;
  SERVER_REQUEST_WAITING = false;
  if (WEBSOCKET_errors >= 10) WEBSOCKET_failed = true;
}

function korvel_websocket_connect() {
  WEBSOCKET_opening = true;
  var socket;
  try {
    socket = new WebSocket("ws://" + window.location.host + "/websocket");
  } catch (e) {
    WEBSOCKET_errors++;
    korvel_websocket_close();
    return;
  }
  socket.binaryType = "arraybuffer";
  socket.onopen = function () {
    WEBSOCKET_open = true;
    WEBSOCKET_opening = false;
  };
  socket.onmessage = function (event) { korvel_websocket_message(event.data); };
  socket.onerror = function () {
    WEBSOCKET_errors++;
    korvel_websocket_close();
  };
  // A socket that never opened failed, and so did one the server closed
  // because its reply would be too large (1009): the same request would only
  // be refused again, so it counts toward the plain-request fallback.
  socket.onclose = function (event) {
    if (WEBSOCKET_socket === socket) {
      if (!WEBSOCKET_open || (event && event.code === 1009)) WEBSOCKET_errors++;
      korvel_websocket_close();
    }
  };
  WEBSOCKET_socket = socket;
}

function korvel_http_send(url) {
  SERVER_REQUEST_WAITING = true;
  var request = new XMLHttpRequest();
  request.open("POST", url, true);
  request.timeout = 6000;
  request.responseType = "arraybuffer";
  request.onloadend = function () {
    SERVER_REQUEST_WAITING = false;
    if (request.status === 200) {
      SERVER_errors = 0;
      SERVER_NEXTDATA = new Uint16Array(request.response.slice(0, request.response.byteLength & ~1));
    } else if (request.status === 0) {
      SERVER_errors++;
      if (SERVER_errors >= SERVER_maxErrors) {
        PAUSE = true;
        korvel_hooks.alert("Connection is lost");
        korvel_hooks.reload();
      }
    } else if (request.status === 409) {
      korvel_session_expired();
    } else {
      korvel_hooks.alert("HTTP status: " + request.status);
    }
  };
  request.send();
}

// Sends the next request (or the last one again while errors are pending).
// A request is built only when it goes out: building takes the pending
// changes and the forced flags of the views, which a request that waits for
// the socket to open would lose.
function korvel_send_request() {
  if (!WEBSOCKET_failed) {
    if (!WEBSOCKET_socket) {
      korvel_websocket_connect();
      return;
    }
    if (!WEBSOCKET_open) return;
  }
  var errorsPending = WEBSOCKET_failed ? SERVER_errors > 0 : WEBSOCKET_errors > 0;
  if (!errorsPending || SERVER_URL === "") SERVER_URL = korvel_build_request(korvel_elements(document));
  if (!WEBSOCKET_failed) {
    SERVER_REQUEST_WAITING = true;
    WEBSOCKET_socket.send(SERVER_URL);
    return;
  }
  korvel_http_send(SERVER_URL);
}

function korvel_loop() {
  if (!PAUSE) {
    if (SERVER_NEXTDATA !== "") {
      SERVER_CURRENTDATA = SERVER_NEXTDATA;
      SERVER_NEXTDATA = "";
      korvel_send_request();
      korvel_read_reply(SERVER_CURRENTDATA);
    } else if (!SERVER_REQUEST_WAITING) {
      korvel_send_request();
    }
  }
  window.requestAnimationFrame(korvel_loop);
}

function pause() {
  PAUSE = !PAUSE;
}

function SavePreset(id, author, name, description, format, overwrite) {
  var w = WIDGET[id];
  if (!w) return;
  w.save = { author: author, name: name, description: description, format: format, overwrite: overwrite };
}

if (typeof window !== "undefined" && typeof document !== "undefined") {
  korvel_build_colour_tables();
  var korvel_start = function () {
    if (typeof Korvel !== "undefined" && Korvel.event) Korvel.event("send", on_receive);
    window.addEventListener("scroll", function () {
      if (SCROLLING.block || SCROLLING.touch_block) window.scrollTo(SCROLLING.x, SCROLLING.y);
      else { SCROLLING.x = window.scrollX; SCROLLING.y = window.scrollY; }
    });
    window.requestAnimationFrame(korvel_loop);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", korvel_start);
  else korvel_start();
} else if (typeof module === "object" && module.exports) {
  korvel_build_colour_tables();
  module.exports.on_receive = on_receive;
  module.exports.korvel_build_request = korvel_build_request;
  module.exports.korvel_read_reply = korvel_read_reply;
  module.exports.korvel_websocket_message = korvel_websocket_message;
  module.exports.korvel_text = korvel_text;
  module.exports.korvel_hooks = korvel_hooks;
  module.exports.state = function () { return { WIDGET: WIDGET, OLDSTYLE: OLDSTYLE, button_click_id: button_click_id }; };
}
