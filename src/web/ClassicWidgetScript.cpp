/*
 * Writes the head scripts of the classic settings page in a fixed order: banner and opening script
 * tag, page size globals, image globals with BoxIn's header, BoxIn's size statement, then the rest
 * of the builders, the behaviour script and the library includes, and last the objects.js include.
 * The builders return HTML strings for the widget calls that writeClassicWidgetPage emits. The
 * behaviour script keeps each widget's state in the page-global arrays v, v_invert, v_step and
 * v_text and updates widgets in place. It hands each operator change to on_receive as an id and a
 * value. The state is only read.
 */
#include "web/ClassicWidgetScript.h"

#include <cstdio>

#include "web/ClassicPageState.h"
#include "web/ReplySink.h"

namespace {

// Opens the script element that holds the builders; the text of kBuilders closes it.
const char* const kBuilderBanner =
    "<!-- -------------------------------------------------------- -->\n"
    "<!--                                                          -->\n"
    "<!--    Widget generation code - override to make new skin    -->\n"
    "<!--                                                          -->\n"
    "<!-- -------------------------------------------------------- -->\n"
    "<script type=\"text/javascript\">\n";

// Ends on BoxIn's opening line with its body left open, so the next text sent becomes BoxIn's
// first statement. The slider and open/close image paths here are the ones the behaviour script
// swaps in for disabled sliders and for opened or closed groups.
const char* const kImageGlobals = R"JS(    var img_empty = "/image/web__s.gif";
    var img_base_url = "/image/";
    var img_sliderbar = img_base_url + "web__sliderbar.png";
    var img_sliderback = img_base_url + "web__sliderback.png";
    var img_sliderbar_disabled = img_base_url + "web__sliderbar-disabled.png";
    var img_sliderback_disabled = img_base_url + "web__sliderback-disabled.png";
    var img_closed = img_base_url + "web__widget_closed.png";
    var img_opened = img_base_url + "web__widget_opened.png";

function BoxIn(id, style, text, textalign, enabled, half_height, width_prc, height_prc) {
)JS";

// BoxIn after its size statement, then the other builders. The builders keep
// their text in the page-global t and the box size in w and h.
const char* const kBuilders = R"JS(  t = '<div class="box' + (half_height ? '-half' : '') + '" width="' + w + '" style="width:' + w + '; height:' + h + ';">';
  t += '<div id="external_' + id + '" class="' + enabled + '">';
  // The image table holds no background for the boxes "empty" and "closed": they are drawn without one.
  t += '<div class="box-background">';
  if (style != 'empty' && style != 'closed') t += '<img id="bg_' + id + '" src="' + img_base_url + 'web__widget_' + style + '.png" class="box-background-image">';
  t += '</div>';
  if (textalign == -1) t += '<div class="box-text-left"';
  else if (textalign == 2) t += '<div class="box-text-checkbox" onclick="checkbox_click(event, ' + id + ');"';
  else if (textalign == 3) t += '<div class="box-text-button" onclick="button_click(event, ' + id + ');"';
  else t += '<div class="box-text"';
  if (half_height || textalign == -2) t += ' style="visibility: hidden;"';
  t += '>' + text + '</div>';
  t += '<div class="content" id="content_' + id + '"' + (half_height ? ' style="top:-20px;"' : '') + '>';
  return t;
}

function BoxOut() {
  return '</div></div></div>';
}

function Html5(id) {
  return '<canvas id="' + id + '" style="left:10%; top:5%; width:90%; height:90%;"></canvas>';
}

function WidgetBool(id, value, style, text, show_inverted) {
  v[id] = value;
  v_invert[id] = show_inverted;
  t = '<div class="oldstyle" id="' + id + '"><table cellpadding="0" cellspacing="0" border="0"><tr>';
  t += '<td width="8"><img src="' + img_empty + '" width="8" onclick="checkbox_click(event, ' + id + ');" class="content-checkbox-gui"></td>';
  t += '<td width="4"><img id="button_' + id + '_L" src="/image/web__widget_' + style + '_L.png" width="4" height="40" onclick="checkbox_click(event, ' + id + ');" class="content-checkbox-gui"></td>';
  t += '<td width="100%"><img id="button_' + id + '_M" src="/image/web__widget_' + style + '_M.png" width="100%" height="40" onclick="checkbox_click(event, ' + id + ');" class="content-checkbox-gui"></td>';
  t += '<td width="31"><img id="button_' + id + '_R" src="/image/web__widget_' + style + '_R.png" width="31" height="40" onclick="checkbox_click(event, ' + id + ');" class="content-checkbox-gui"></td>';
  t += '<td width="8"><img src="' + img_empty + '" width="8" onclick="checkbox_click(event, ' + id + ');" class="content-checkbox-gui"></td>';
  t += '</tr></table></div>';
  return t;
}

function WidgetClickableButton(id) {
  v[id] = 0;
  t = '<div class="oldstyle" id="' + id + '"><table cellpadding="0" cellspacing="0" border="0"><tr>';
  t += '<td width="8"><img src="' + img_empty + '" width="8" onclick="button_click(event, ' + id + ');" class="content-button-gui"></td>';
  t += '<td width="4"><img id="button_' + id + '_L" src="/image/web__button_L.png" width="4" height="40" onclick="button_click(event, ' + id + ');" class="content-button-gui"></td>';
  t += '<td width="100%"><img id="button_' + id + '_M" src="/image/web__button_M.png" width="100%" height="40" onclick="button_click(event, ' + id + ');" class="content-button-gui"></td>';
  t += '<td width="31"><img id="button_' + id + '_R" src="/image/web__button_R.png" width="4" height="40" onclick="button_click(event, ' + id + ');" class="content-button-gui"></td>';
  t += '<td width="8"><img src="' + img_empty + '" width="8" onclick="button_click(event, ' + id + ');" class="content-button-gui"></td>';
  t += '</tr></table></div>';
  return t;
}

function WidgetOpenButton(id) {
  t = '<img id="img_hropen_' + id + '" src="' + img_empty + '" onclick="clck_openclose(' + id + ');" class="content-checkbox-gui">';
  return t;
}

function WidgetSlider(id, value, stepsize, txt, title, enabled) {
  v[id] = value;
  v_step[id] = stepsize;
  t = '<div class="oldstyle" id="' + id + '"><div class="content-slider"><div class="content-slider-gui">';
  t += '<img src="' + (enabled ? img_sliderbar : img_sliderbar_disabled) + '" id="sliderbar_' + id + '" width="' + (value * 100) + '%" class="content-slider-gui-bar">';
  t += '<img src="' + (enabled ? img_sliderback : img_sliderback_disabled) + '" id="sliderback_' + id + '" class="content-slider-gui-back">';
  t += '</div>';
  t += '<img src="' + img_empty + '" id="slider_' + id + '" class="content-slider-capture"'
     + ' onmousedown="mouse_down_old(event, ' + id + '); return false;"'
     + ' onmousemove="slider_drag(event, ' + id + '); return false;"'
     + ' ontouchstart="block_slide=true;" ontouchend="block_slide=false;"'
     + ' ontouchmove="touch_move_old(event, ' + id + '); return false;"'
     + ' onclick="slider_click(event, ' + id + ');">';
  t += '</div>';
  t += '<div id="text_value_' + id + '" class="content-slider-value-text">' + txt + '</div>';
  t += '<div id="text_title_' + id + '" class="content-slider-title-text">' + title + '</div>';
  t += '</div>';
  return t;
}

// A password entry (declared by "/objects.js", which the page loads before its body) is masked.
function WidgetString(id, value) {
  var masked = typeof WIDGET !== "undefined" && WIDGET[id] && WIDGET[id].is_password;
  t = '<div class="oldstyle" id="' + id + '"><div class="content-string"><input type="' + (masked ? 'password' : 'text') + '"' + (masked ? ' autocomplete="new-password"' : '') + ' class="content-string-gui" id="string_' + id + '" onchange="clck_string(' + id + ')" value="' + value + '"></div></div>';
  return t;
}

function WidgetHex(id, value, digits) {
  t = '<div class="oldstyle" id="' + id + '"><div class="content-hex"><input type="text" class="content-hex-gui" id="slider_' + id + '" onchange="clck_slider(' + id + ')" value="' + value + '" maxlength="' + digits + '"></div></div>';
  return t;
}

function WidgetDec(id, value, digits) {
  t = '<div class="oldstyle" id="' + id + '"><div class="content-dec"><input type="text" class="content-dec-gui" id="slider_' + id + '" onchange="clck_slider(' + id + ')" value="' + value + '" maxlength="' + digits + '"></div></div>';
  return t;
}

function WidgetEnum(id, options) {
  t = '<div class="oldstyle" id="' + id + '"><div class="content-enum"><select class="content-enum-gui" id="slider_' + id + '" onchange="clck_slider(' + id + ')">' + options + '</select></div></div>';
  return t;
}
</script>




<!-- -------------------------------------------------------- -->
<!--                                                          -->
<!--      Remaining JavaScript code. Controls behavior.       -->
<!--                                                          -->
<!-- -------------------------------------------------------- -->
<script type="text/javascript">
var down_left = 0;
var down_right = 0;
var down_left_id = 0;
var down_right_id = 0;
var down_right_motion = 0;
var block_slide = 0;
var v = [];
var v_invert = [];
var v_step = [];
// The text each text field last showed from the server or handed over: a
// focused field holding anything else is being typed in.
var v_text = [];

function element_of(id) {
  return document.getElementById(id);
}

function update_old_slider(id, enabled, txt, relative) {
  var e = element_of("text_value_" + id);
  if (e) e.innerHTML = txt;
  e = element_of("external_" + id);
  if (e) {
    e.className = (enabled == 1) ? "enabled" : "disabled";
    var bar = element_of("sliderbar_" + id);
    if (bar) bar.src = (enabled != 0) ? img_sliderbar : img_sliderbar_disabled;
    var back = element_of("sliderback_" + id);
    if (back) back.src = (enabled != 0) ? img_sliderback : img_sliderback_disabled;
  }
  v[id] = relative;
  e = element_of("sliderbar_" + id);
  if (e) e.style.width = (v[id] * 100) + "%";
}

// The box class and the three skin slices of a switch or button.
function show_old_skin(id, enabled, image) {
  var suffix = (enabled == 0) ? "-disabled" : "";
  var e = element_of("external_" + id);
  if (e) e.className = (enabled == 1) ? "enabled" : "disabled";
  var parts = ["_L", "_M", "_R"];
  for (var i = 0; i < 3; i++) {
    e = element_of("button_" + id + parts[i]);
    if (e) e.src = img_base_url + image + suffix + parts[i] + ".png";
  }
}

function update_old_checkbox(id, enabled, relative) {
  var state = ((relative == 0) != (v_invert[id] ? true : false)) ? "off" : "on";
  show_old_skin(id, enabled, "web__widget_" + state);
  v[id] = relative;
}

function update_old_button(id, enabled) {
  show_old_skin(id, enabled, "web__button");
}

function update_old_enum(id, enabled, relative, reload, bruteforce_reload) {
  var select = element_of("slider_" + id);
  var must_reload = reload && (bruteforce_reload || (select && select.value !== "" && select.value != relative));
  var e = element_of("content_" + id);
  if (e) e.className = (enabled == 1) ? "enabled" : "disabled";
  if (select) {
    select.className = (enabled == 1) ? "enabled" : "disabled";
    select.value = relative;
  }
  v[id] = relative;
  if (must_reload) window.location.reload();
}

// A text, decimal or hexadecimal field shows the server's text, except while
// the operator types in it: the typed text takes effect only when finished.
function update_old_string(id, enabled, text) {
  var e = element_of("string_" + id);
  if (!e) {
    e = element_of("slider_" + id);
    if (e && e.tagName != "INPUT") e = null;
  }
  if (e) {
    var typing = e === document.activeElement && e.value !== v_text[id];
    if (!typing) {
      e.value = text;
      v_text[id] = text;
    }
    e.className = (enabled == 1) ? "enabled" : "disabled";
  }
}

function clck_openclose(id) {
  var open = element_of("hr-open-" + id);
  var closed = element_of("hr-closed-" + id);
  var img = element_of("img_hropen_" + id);
  var was_open = open && open.style.visibility == "visible";
  if (was_open) {
    open.style.visibility = "hidden"; open.style.position = "absolute";
    if (closed) { closed.style.visibility = "visible"; closed.style.position = "relative"; }
    if (img) img.src = img_closed;
  } else {
    if (open) { open.style.visibility = "visible"; open.style.position = "relative"; }
    if (closed) { closed.style.visibility = "hidden"; closed.style.position = "absolute"; }
    if (img) img.src = img_opened;
  }
}

function clck(id, val) {
  var data = {};
  data.id = id;
  data.value = val;
  on_receive(undefined, data);
}

function clck_slider(id) {
  var e = element_of("slider_" + id);
  if (e) {
    v_text[id] = e.value;
    clck(id, escape(e.value));
  }
}

function clck_string(id) {
  var e = element_of("string_" + id);
  if (e) {
    v_text[id] = e.value;
    clck(id, e.value);
  }
}

function clck_slider2(id) {
  clck(id, escape(v[id]));
}

function slider_place(id) {
  var e = element_of("sliderbar_" + id);
  if (e) e.style.width = (v[id] * 100) + "%";
  clck_slider2(id);
}

// A resize re-sizes every slider bar from v; nothing is handed over.
function slider_place_all() {
  for (var id in v_step) {
    var e = element_of("sliderbar_" + id);
    if (e) e.style.width = (v[id] * 100) + "%";
  }
}

function safebutton(e) {
  if (e.which !== null && e.which !== undefined) {
    if (e.which == 1) return 0;
    if (e.which == 3) return 2;
    return -1;
  }
  if (e.button !== null && e.button !== undefined) {
    if (e.button == 1) return 0;
    return e.button;
  }
  return 0;
}

function current_event(evt) {
  return window.event ? window.event : evt;
}

function checkbox_click(evt, id) {
  if (safebutton(current_event(evt)) != 0) return;
  v[id] = 1 - v[id];
  clck(id, v[id]);
}

function button_click(evt, id) {
  if (safebutton(current_event(evt)) != 0) return;
  clck(id, 0);
}

function slider_click(evt, id) {
  var e = current_event(evt);
  var b = safebutton(e);
  if (b == 0) {
    var keep_left = down_left;
    down_left = true;
    down_left_id = id;
    slider_drag(e, id);
    down_left = keep_left;
  } else if (b == 2) {
    var keep_right = down_right;
    down_right = true;
    slider_move_tick(e, id);
    down_right = keep_right;
  }
}

function slider_position_of(x, id) {
  var w = element_of("slider_" + id).offsetWidth;
  return ((x - w / 2) / 0.9 + w / 2) / w;
}

function slider_drag_internal(x, id) {
  var w = element_of("slider_" + id).offsetWidth;
  var p = (x - w / 2) / 0.9 + w / 2;
  if (p < 0) p = 0;
  if (p > w) p = w;
  v[id] = p / w;
  slider_place(id);
}

function event_x(e) {
  return e.offsetX ? e.offsetX : e.layerX;
}

function slider_drag(evt, id) {
  var e = current_event(evt);
  if (!down_left || id != down_left_id) return;
  slider_drag_internal(event_x(e), id);
}

function slider_move_tick_internal() {
  var id = down_right_id;
  var value = v[id];
  if (down_right_motion < 0) {
    value -= v_step[id];
    if (value < 0) value = 0;
  } else if (down_right_motion > 0) {
    value += v_step[id];
    if (value > 1) value = 1;
  }
  v[id] = value;
  slider_place(id);
}

function slider_move_tick(evt, id) {
  var e = current_event(evt);
  if (!down_right || id != down_right_id) return;
  var position = slider_position_of(event_x(e), id);
  if (position < 0.4) down_right_motion = -1;
  else if (position > 0.6) down_right_motion = 1;
  down_right_id = id;
  slider_move_tick_internal();
}

function mouse_down_old(evt, id) {
  var e = current_event(evt);
  var b = safebutton(e);
  if (b == 0) {
    down_left = 1;
    down_left_id = id;
  } else if (b == 2) {
    down_right = 1;
    down_right_id = id;
    slider_move_tick(e, id);
  }
}

function mouse_up_old() {
  down_left = 0;
  down_right = 0;
}

function touch_move_old(evt, id) {
  var e = current_event(evt);
  e.preventDefault();
  var touch = e.targetTouches[0];
  var left = 0;
  for (var node = element_of("slider_" + id); node; node = node.offsetParent) left += node.offsetLeft;
  slider_drag_internal(touch.pageX - left, id);
}
</script>

<script src="/image/jquery-1.8.3.min.js"></script>
<script src="/image/main.js"></script>
<script src="/image/korvel.js"></script>
)JS";

}  // namespace

// widthProcent and widthPixels go into the page unchanged as width_procent and width_pixels; none
// of the builders here reads them. sessionId only appears in the objects.js address.
void writeClassicWidgetScript(ReplySink& out, const ClassicPageState& state, int widthProcent, int widthPixels,
                              int sessionId) {
  char line[256];
  out.sendText(kBuilderBanner);
  // Example: 100 and 1024 write "var width_procent = 100;" and "var width_pixels = 1024;" on lines
  // of their own.
  std::snprintf(line, sizeof line, "    var width_procent = %d;\n    var width_pixels = %d;\n", widthProcent,
                widthPixels);
  out.sendText(line);
  // Must come right after the size globals and right before the size line, since it leaves BoxIn's
  // body open for that line.
  out.sendText(kImageGlobals);
  // Take a column width of 224, a gap of 2 and a box height of 80, as the style sheet leaves them.
  // This writes "w = 222 * width_prc / 100; h = 80 * height_prc / 100;", so a 50 percent box is
  // 111 wide and a 100 percent box is 80 high. w and h have no var, so they are page globals that
  // the rest of BoxIn reads.
  std::snprintf(line, sizeof line, "  w = %d * width_prc / 100; h = %d * height_prc / 100;\n",
                state.columnWidth - state.classicBoxGap, state.classicBoxHeight);
  // The rest of BoxIn opens the box, its enabled or disabled wrapper and its content div, and it
  // closes its background and text divs. BoxOut's three closing tags therefore end exactly one
  // box. textalign and half_height choose the text div's class, click handler and visibility.
  out.sendText(line);
  // Besides ending BoxIn, this text holds the builders and the behaviour script. A slider's bar
  // fills its middle 90 percent: on a 200-pixel slider, a left click or drag at x 10 gives (10 -
  // 100) / 0.9 + 100 = 0, and at x 190 it gives 200. So v runs from 0 to 1, clamped past the ends.
  // A right click below 0.4 or above 0.6 of the width moves v down or up by v_step, clamped. In
  // between, it repeats the last direction.
  out.sendText(kBuilders);
  // The session id travels as the address's query. WidgetString reads the WIDGET table that this
  // include declares, and a password entry becomes a masked field.
  std::snprintf(line, sizeof line, "<script src=\"../objects.js?%d\"></script>\n", sessionId);
  out.sendText(line);
}
