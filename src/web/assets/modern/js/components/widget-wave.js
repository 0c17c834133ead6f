// The display component of every canvas type: one view of its widget. A
// component releases its view once, on a page change or when destroyed,
// whichever comes first: the slot may be reused by the next page's component
// at once, so a second release would blank that component's display.

Vue.component("widget-wave", {
  mixins: [bvxWidgetMixin],
  data: function () { return { viewIndex: bvxAttachView(getWidget(this.id)), pressed: false }; },
  computed: {
    view: function () { return this.w.view[this.viewIndex]; },
    // Only an editable equaliser curve is drawn on: it alone takes a touch
    // for itself and has something to revert or flatten. Every other display
    // leaves a swipe to the page, and an RF tap works without it.
    draws: function () { return this.w.editable && bvxTypeName(this.w) === "PEQ"; },
    span: function () { return bvxSpanText(this.w.display_seconds); },
  },
  mounted: function () {
    var self = this, canvas = this.$refs.canvas, wrapper = this.$refs.wrapper;
    var view = this.w.view[this.viewIndex];
    var sizeFromWrapper = function (width) {
      resizeCanvas(view, canvas, Math.ceil(width || wrapper.clientWidth), 180, self.w.canvas_max_width);
    };
    this.intersection = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (self.released) return;
        if (entry.isIntersecting) {
          view.canvas = canvas; view.ctx = canvas.getContext("2d", { alpha: true });
          view.viewing = true;
          sizeFromWrapper();
        } else {
          view.viewing = false; view.browserWidth = 0; view.browserHeight = 0;
        }
      });
    });
    this.intersection.observe(canvas);
    var Observer = window.ResizeObserver;
    this.resize = new Observer(function (entries) {
      if (view.viewing && !self.released) sizeFromWrapper(entries[0].contentRect.width);
    });
    this.resize.observe(wrapper);
    this.onPageChange = function () { self.release(); };
    this.$root.$on("page-change", this.onPageChange);
  },
  beforeDestroy: function () {
    if (this.intersection) this.intersection.disconnect();
    if (this.resize) this.resize.disconnect();
    this.$root.$off("page-change", this.onPageChange);
    this.release();
  },
  methods: {
    release: function () {
      if (this.released) return;
      this.released = true;
      bvxReleaseView(this.w, this.viewIndex);
    },
    zoom: function (step) { SetZoom(this.w, step, this.viewIndex); },
    reset: function (what) { ResetCanvas(this.w, what); },
    // Mouse, pen and touch alike: a press on an editable display starts a
    // stroke, which the canvas keeps (pointer capture) until the button is
    // released or the touch ends or is cancelled (as it is when the page takes
    // a swipe); a second finger is ignored.
    down: function (event) {
      if (!this.w.editable || !event.isPrimary) return;
      if (this.draws && this.$refs.canvas.setPointerCapture) this.$refs.canvas.setPointerCapture(event.pointerId);
      this.pressed = true;
      canvasMouseDown(this.w, this.view);
    },
    moveOver: function (event) {
      if (!this.pressed || !event.isPrimary) return;
      var rect = this.$refs.canvas.getBoundingClientRect();
      canvasMouseMove(this.w, this.view, event.clientX - rect.left, event.clientY - rect.top);
    },
    up: function (event) { if (event.isPrimary) this.pressed = false; },
  },
  // A canvas drawn on takes touches for itself (no scrolling or zooming of
  // the page starts on it), so that a stroke draws instead of moving the page.
  template:
    '<div class="wave-wrapper" ref="wrapper">' +
    '  <canvas ref="canvas" width="300" height="180" :class="{ draws: draws }" @pointerdown="down"' +
    '          @pointermove="moveOver" @pointerup="up" @pointercancel="up" @lostpointercapture="up"></canvas>' +
    '  <span v-if="w.zoomable" class="wave-span">{{ span }}</span>' +
    '  <div class="wave-controls">' +
    '    <template v-if="w.zoomable">' +
    '      <button type="button" class="btn btn-sm btn-dark" title="Zoom in" @click="zoom(-10)"><i class="fas fa-search-plus"></i></button>' +
    '      <button type="button" class="btn btn-sm btn-dark" title="Zoom out" @click="zoom(10)"><i class="fas fa-search-minus"></i></button>' +
    '    </template>' +
    '    <template v-if="draws">' +
    '      <button type="button" class="btn btn-sm btn-dark" @click="reset(\'undo\')">Revert</button>' +
    '      <button type="button" class="btn btn-sm btn-dark" @click="reset(\'flat\')">Flat</button>' +
    '    </template>' +
    '  </div>' +
    '</div>',
});
