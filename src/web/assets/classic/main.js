// Event bus of the classic pages. Korvel.event(name, callback) binds callback
// to the document event "korvel:" + name; Korvel.event(name, data) triggers it
// with data. The classic pages create none of the bus's own controls, so the
// "receive" handler finds nothing to update on them.
var Korvel = {
  event: function (name, callbackOrData) {
    if (typeof callbackOrData === "function") {
      $(document).on("korvel:" + name, function (event, data) {
        callbackOrData(event, data);
      });
    } else {
      $(document).trigger("korvel:" + name, [callbackOrData]);
    }
  },

  // Copies a widget's state into the bus's controls that carry its id.
  receive: function (event, data) {
    if (!data || typeof WIDGET === "undefined" || !WIDGET[data.id]) return;
    var w = WIDGET[data.id];
    $(".well-slider, .switch, .checkbox, .btn-checkbox, select").filter("[data-id='" + data.id + "']").each(function () {
      var control = $(this);
      control.toggleClass("disabled", !w.enabled);
      if (control.is("select")) control.val(data.value);
      else control.attr("data-value", data.value).attr("title", w.text && w.text.label ? w.text.label[0] : "");
    });
  },

  init: function () {
    Korvel.event("receive", Korvel.receive);
    // Touch scrolling of the document is held while a display takes the touch.
    document.addEventListener("touchmove", function (event) {
      if (typeof SCROLLING !== "undefined" && SCROLLING.touch_block) event.preventDefault();
    }, { passive: false });
  }
};

$(document).ready(function () {
  Korvel.init();
});
