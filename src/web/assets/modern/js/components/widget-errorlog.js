// The message list: a marked button and the "Log" pop-up.

var BVX_MESSAGE_STAMP = /^(\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2}) /;

// A message split into its sentence and the date and time in front of it.
function bvxSplitMessage(text) {
  var match = BVX_MESSAGE_STAMP.exec(text || "");
  return match ? { stamp: match[1], sentence: text.substring(match[0].length) } : { stamp: "", sentence: text || "" };
}

Vue.component("widget-errorlog", {
  mixins: [bvxWidgetMixin],
  data: function () { return { open: false }; },
  computed: {
    entries: function () {
      return (this.w.errors || []).map(function (e, i) {
        var parts = bvxSplitMessage(e && e.text);
        return { index: i, count: e ? e.count : 0, stamp: parts.stamp, sentence: parts.sentence };
      }).filter(function (e) { return e.count > 0; });
    },
  },
  watch: { entries: function (now, before) { if (now.length === 0 && before.length > 0) this.open = false; } },
  mounted: function () {
    var self = this;
    this.outside = function (event) { if (self.open && !self.$el.contains(event.target)) self.open = false; };
    document.addEventListener("click", this.outside);
  },
  beforeDestroy: function () { document.removeEventListener("click", this.outside); },
  methods: {
    dismiss: function (i) { ClearError(this.w, i); },
    clearAll: function () { var w = this.w; (w.errors || []).forEach(function (e, i) { ClearError(w, i); }); },
  },
  template:
    '<span class="widget-errorlog position-relative">' +
    '  <button type="button" class="btn btn-sm btn-link errorlog-button" :class="{ marked: entries.length > 0 }" title="Messages" @click="open = !open">' +
    '    <i class="fas fa-exclamation-triangle"></i></button>' +
    '  <div v-if="open" class="errorlog-popup">' +
    '    <h5>Log</h5>' +
    '    <div v-if="entries.length === 0">No messages</div>' +
    '    <div v-for="e in entries" :key="e.index" class="errorlog-entry">' +
    '      <div class="errorlog-text">{{ e.sentence }}</div>' +
    '      <small>{{ e.stamp }}</small> <span v-if="e.count > 1" class="badge badge-secondary">{{ e.count }}x</span>' +
    '      <a href="#" @click.prevent="dismiss(e.index)">Dismiss</a>' +
    '    </div>' +
    '    <a v-if="entries.length > 0" href="#" @click.prevent="clearAll">Clear all</a>' +
    '  </div>' +
    '</span>',
});
