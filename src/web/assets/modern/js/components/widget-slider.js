// The slider: a track, a handle, the default caret and the drag tooltip.

// The position a drag gives: the value plus the summed movement over the
// usable width. In slow mode movement beyond the ends is discarded, so the
// handle leaves the end at once when the mouse turns.
function bvxSliderDrag(state, value, usable) {
  var position = value + (usable > 0 ? state.moved / usable : 0);
  if (position < 0 || position > 1) {
    var clamped = Math.min(1, Math.max(0, position));
    if (state.slow) state.moved = (clamped - value) * usable;
    position = clamped;
  }
  return position;
}

Vue.component("widget-slider", {
  mixins: [bvxWidgetMixin],
  data: function () { return { dragging: false, drag: { moved: 0, slow: false }, pending: 0, frame: null }; },
  computed: {
    percent: function () { return Math.max(0, Math.min(1, Number(this.w.value) || 0)) * 100; },
    defaultPercent: function () { return Math.max(0, Math.min(1, Number(this.w.preset_default_value) || 0)) * 100; },
    showCaret: function () { return Math.abs((Number(this.w.value) || 0) - (Number(this.w.preset_default_value) || 0)) > 1e-6; },
    valueText: function () { return (this.w.text && this.w.text.value && this.w.text.value[0]) || ""; },
    serverValue: function () { return this.w.value; },
  },
  watch: {
    serverValue: function (now, before) {
      if (!this.dragging) return;
      if (this.drag.slow) this.drag.moved = 0;
      else this.drag.moved -= ((Number(now) || 0) - (Number(before) || 0)) * this.usable();
    },
  },
  methods: {
    usable: function () {
      var track = this.$refs.track, handle = this.$refs.handle;
      return track && handle ? track.clientWidth - handle.offsetWidth : 0;
    },
    stepMode: function () { return this.drag.slow ? 1 : 0; },
    trackDown: function (event) {
      if (event.button === 2) { this.rightClick(); return; }
      if (event.button !== 0 || !this.w.editable) return;
      var rect = this.$refs.track.getBoundingClientRect();
      var half = this.$refs.handle.offsetWidth / 2;
      var usable = this.usable();
      var position = usable > 0 ? (event.clientX - rect.left - half) / usable : 0;
      position = Math.min(1, Math.max(0, position));
      DragSlider(this.w, position, 0);
      bvxSet(this.w, "value", position);
      this.startDrag(event.clientX);
    },
    handleDown: function (event) {
      if (event.button !== undefined && event.button !== 0) return;
      event.stopPropagation();
      if (!this.w.editable) return;
      this.startDrag(event.clientX !== undefined ? event.clientX : event.touches[0].clientX);
    },
    startDrag: function (x) {
      this.dragging = true; this.drag.moved = 0; this.drag.slow = false; this.lastX = x;
      this.onMove = this.move.bind(this); this.onUp = this.up.bind(this);
      window.addEventListener("mousemove", this.onMove);
      window.addEventListener("mouseup", this.onUp);
      window.addEventListener("touchmove", this.onMove);
      window.addEventListener("touchend", this.onUp);
    },
    move: function (event) {
      var x = event.clientX !== undefined ? event.clientX : event.touches[0].clientX;
      this.pending += x - this.lastX; this.lastX = x;
      if (this.frame === null) this.frame = window.requestAnimationFrame(this.apply.bind(this));
    },
    apply: function () {
      this.frame = null;
      if (!this.dragging) return;
      this.drag.moved += this.pending; this.pending = 0;
      DragSlider(this.w, bvxSliderDrag(this.drag, Number(this.w.value) || 0, this.usable()), this.stepMode());
    },
    up: function (event) {
      if (event.button === 2) return;
      this.dragging = false; this.drag.slow = false;
      window.removeEventListener("mousemove", this.onMove);
      window.removeEventListener("mouseup", this.onUp);
      window.removeEventListener("touchmove", this.onMove);
      window.removeEventListener("touchend", this.onUp);
    },
    rightClick: function () {
      if (this.dragging) { this.drag.slow = true; return; }
      if (this.w.editable) DragSlider(this.w, Number(this.w.preset_default_value) || 0, 0);
    },
  },
  beforeDestroy: function () { if (this.dragging) this.up({ button: 0 }); },
  template:
    '<div class="widget-slider" @contextmenu.prevent>' +
    '  <div class="slider-track" ref="track" @mousedown="trackDown">' +
    '    <div class="slider-fill" :style="{ width: percent + \'%\' }"></div>' +
    '    <div v-if="showCaret" class="slider-caret" :style="{ left: \'calc(\' + defaultPercent + \'% - 5px)\' }"></div>' +
    '    <div class="slider-handle" ref="handle" :class="{ slow: drag.slow }" :style="{ left: \'calc(\' + percent + \'% - \' + (percent * 0.12) + \'px)\' }"' +
    '         @mousedown="handleDown" @touchstart.prevent="handleDown">' +
    '      <span v-if="dragging" class="slider-tooltip">{{ valueText }}</span></div>' +
    '  </div>' +
    '</div>',
});
