// The structure components that turn "layout.json" into pages. Whether an
// entry is shown follows from its widgets: a parent is hidden exactly while
// none of its children is shown.

function bvxEntryShown(entry, withAdvanced) {
  if (!entry || typeof entry !== "object") return false;
  if (entry.advanced && withAdvanced === false) return false;
  if (entry.widget !== undefined) return bvxWidgetShown(entry.widget);
  if (entry.group !== undefined) return (entry.widgets || []).some(function (e) { return bvxEntryShown(e, withAdvanced); });
  if (entry.listGroup !== undefined) return bvxWidgetShown(entry.listGroup);
  if (entry.menu !== undefined) {
    if (!bvxWidgetShown(entry.menu)) return false;
    var columns = entry.menuColumns ? entry.menuColumns : [{ menuWidgets: entry.menuWidgets || [] }];
    return columns.some(function (c) {
      return (c.menuWidgets || []).some(function (e) { return bvxEntryShown(e, true); });
    });
  }
  if (entry.sectionContents !== undefined) return entry.sectionContents.some(function (e) { return bvxEntryShown(e, true); });
  return false;
}

Vue.component("structure-widget", {
  props: { entry: { type: Object, required: true }, context: { type: Object, default: function () { return {}; } },
           secondId: { type: Number, default: -1 } },
  computed: {
    id: function () { return Number(this.entry.widget); },
    declared: function () { return bvxDeclared(this.id); },
    options: function () { return Object.assign.apply(null, [{}].concat(this.entry.widgetOptions || [])); },
  },
  template: '<template-widget v-if="declared" :id="id" :options="options" :context="context" :second-id="secondId"></template-widget>',
});

Vue.component("structure-group", {
  props: { entry: { type: Object, required: true }, context: { type: Object, default: function () { return {}; } } },
  computed: {
    checkboxValid: function () {
      var ws = this.entry.widgets || [];
      if (ws.length !== 2) { console.error("Incorrect widget count, checkbox group shall contain 2 widgets"); return false; }
      if (ws[0].widget === undefined) { console.error("Checkbox has to be a simple widget!"); return false; }
      if (ws[1].widget === undefined) { console.error("Checkboxgroup widget has to be a simple widget!"); return false; }
      return true;
    },
    shown: function () { return bvxEntryShown(this.entry, true); },
  },
  template:
    '<div v-if="entry.group === \'checkbox\' || entry.group === \'headphone\'" v-show="shown && checkboxValid" class="checkbox-group d-flex align-items-center">' +
    '  <template v-if="checkboxValid">' +
    '    <structure-widget :entry="entry.widgets[0]" :context="{ small: true }"></structure-widget>' +
    '    <structure-widget :entry="entry.widgets[1]" :context="context" :second-id="Number(entry.widgets[0].widget)"></structure-widget>' +
    '  </template>' +
    '</div>' +
    '<div v-else v-show="shown" class="simple-group">' +
    '  <structure-widgetlike v-for="(e, i) in entry.widgets" :key="i" :entry="e" :context="context" :advanced-open="true"></structure-widgetlike>' +
    '</div>',
});

Vue.component("structure-widgetlike", {
  props: { entry: { type: Object, required: true }, context: { type: Object, default: function () { return {}; } },
           advancedOpen: Boolean },
  computed: { hidden: function () { return !!this.entry.advanced && !this.advancedOpen; } },
  template:
    '<div v-if="!hidden && entry.group !== undefined" class="advanced-aware" :class="{ advanced: entry.advanced }">' +
    '  <structure-group :entry="entry" :context="context"></structure-group></div>' +
    '<div v-else-if="!hidden && entry.widget !== undefined" :class="{ advanced: entry.advanced }">' +
    '  <structure-widget :entry="entry" :context="context"></structure-widget></div>',
});

Vue.component("structure-menu", {
  props: { entry: { type: Object, required: true } },
  data: function () { return { advancedOpen: false }; },
  computed: {
    shown: function () { return bvxEntryShown(this.entry); },
    label: function () { return bvxLabel(getWidget(this.entry.menu)); },
    columns: function () { return this.entry.menuColumns ? this.entry.menuColumns : [{ menuWidgets: this.entry.menuWidgets || [] }]; },
    hasAdvanced: function () {
      return this.columns.some(function (c) {
        return (c.advanced && (c.menuWidgets || []).some(function (e) { return bvxEntryShown(e, true); })) ||
               (c.menuWidgets || []).some(function (e) { return e.advanced && bvxEntryShown(e, true); });
      });
    },
  },
  template:
    '<div v-if="shown" class="menu">' +
    '  <h3>{{ label }}</h3>' +
    '  <a v-if="hasAdvanced" href="#" class="advanced-toggle" @click.prevent="advancedOpen = !advancedOpen">' +
    '    <i class="fas" :class="advancedOpen ? \'fa-chevron-up\' : \'fa-chevron-down\'"></i>' +
    '    {{ advancedOpen ? "Hide advanced settings" : "Show advanced settings" }}</a>' +
    '  <div class="d-flex flex-wrap">' +
    '    <div v-for="(c, ci) in columns" :key="ci" v-if="!c.advanced || advancedOpen" class="menu-column flex-fill">' +
    '      <structure-widgetlike v-for="(e, i) in c.menuWidgets" :key="i" :entry="e" :advanced-open="advancedOpen"></structure-widgetlike>' +
    '    </div>' +
    '  </div>' +
    '</div>',
});

Vue.component("structure-listgroup", {
  props: { entry: { type: Object, required: true } },
  data: function () { return { w: getWidget(this.entry.listGroup) }; },
  // The list manager has no widget component of its own: the group follows it.
  mounted: function () { SetActiveWidget(this.w, true); },
  beforeDestroy: function () { SetActiveWidget(this.w, false); },
  computed: {
    count: function () {
      var n = Number(this.w.value) || 0;
      return Math.max(Number(this.w.min) || 0, Math.min(Number(this.w.max) || n, n));
    },
    rows: function () { return this.entry.listGroupWidgets || []; },
    columnCount: function () { return this.rows.reduce(function (m, r) { return Math.max(m, (r.widgets || []).length); }, 0); },
    canAdd: function () { return !!this.w.editable && this.count < Number(this.w.max); },
    canRemove: function () { return !!this.w.editable && this.count > Number(this.w.min); },
  },
  methods: {
    header: function (j) {
      for (var r = 0; r < this.rows.length; r++) {
        var e = (this.rows[r].widgets || [])[j];
        if (e && e.widget !== undefined && bvxWidgetShown(e.widget)) return bvxLabel(WIDGET[e.widget]);
      }
      return "";
    },
    remove: function (row) { RemoveListItem(this.w, row); },
    add: function () { ActivateListItem(this.w, this.count); },
  },
  // Row by row, so that a narrow window can stack each row's fields; a wide one
  // lines the cells up in columns (column j holds widget j of every row).
  template:
    '<div class="menu list-group-menu">' +
    '  <h3>{{ w.text && w.text.label ? w.text.label[0] : "" }}</h3>' +
    '  <div class="list-group-table" :style="{ \'--list-columns\': columnCount }">' +
    '    <div class="list-head">' +
    '      <div v-for="j in columnCount" :key="j" class="column-header">{{ header(j - 1) }}</div>' +
    '      <div class="column-header"></div>' +
    '    </div>' +
    '    <div v-for="(r, ri) in rows" :key="ri" v-if="ri < count" class="list-row">' +
    '      <div v-for="j in columnCount" :key="j" class="list-cell" :data-label="header(j - 1)">' +
    '        <structure-widgetlike v-if="r.widgets[j - 1]" :entry="r.widgets[j - 1]" :context="{ compact: true }"></structure-widgetlike>' +
    '      </div>' +
    '      <div class="list-cell">' +
    '        <button type="button" class="btn btn-sm btn-outline-secondary list-delete" title="Delete" :disabled="!(canRemove && ri < count)" @click="remove(ri)">' +
    '          <i class="fas fa-trash-alt"></i></button>' +
    '      </div>' +
    '    </div>' +
    '  </div>' +
    '  <button type="button" class="btn btn-sm btn-secondary list-add" :disabled="!canAdd" @click="add"><i class="fas fa-plus-square"></i> Add item</button>' +
    '</div>',
});

Vue.component("structure-titlebar", {
  props: { id: { type: Number, required: true }, title: { type: Object, default: function () { return {}; } },
           heading: { type: String, default: "h2" } },
  computed: { label: function () { return bvxLabel(getWidget(this.id)); } },
  template:
    '<div class="title-bar">' +
    '  <h1 v-if="heading === \'h1\'">{{ label }}</h1><h2 v-else>{{ label }}</h2>' +
    '  <structure-widget v-if="title.onWidget !== undefined" :entry="{ widget: title.onWidget, widgetOptions: [{ renderAsIcon: \'fas fa-power-off\' }] }" :context="{ small: true }"></structure-widget>' +
    '  <structure-widget v-if="title.diffWidget !== undefined" :entry="{ widget: title.diffWidget, widgetOptions: [{ renderAsIcon: \'fas fa-play important\' }] }" :context="{ small: true }"></structure-widget>' +
    '  <structure-widget v-if="title.hearWidget !== undefined" :entry="{ widget: title.hearWidget, widgetOptions: [{ renderAsIcon: \'fas fa-headphones important\' }] }" :context="{ small: true }"></structure-widget>' +
    '</div>',
});

Vue.component("structure-section", {
  props: { entry: { type: Object, required: true } },
  computed: {
    shown: function () { return bvxEntryShown(this.entry); },
    titled: function () { return this.entry.section !== undefined && Number(this.entry.section) !== -1 && bvxDeclared(this.entry.section); },
  },
  template:
    '<section v-show="shown" class="section">' +
    '  <structure-titlebar v-if="titled" :id="Number(entry.section)" :title="entry.sectionTitle || {}"></structure-titlebar>' +
    '  <template v-for="(m, i) in entry.sectionContents">' +
    '    <structure-listgroup v-if="m.listGroup !== undefined && bvxDeclared(m.listGroup)" :key="i" :entry="m"></structure-listgroup>' +
    '    <structure-menu v-else-if="m.menu !== undefined && bvxDeclared(m.menu)" :key="i" :entry="m"></structure-menu>' +
    '  </template>' +
    '</section>',
  methods: { bvxDeclared: bvxDeclared },
});

Vue.component("structure-meterbar", {
  props: { bar: { type: Object, required: true } },
  computed: {
    blocks: function () {
      var routes = this.$router ? this.$router.getRoutes().map(function (r) { return r.path; }) : [];
      return (this.bar.meterBarWidgets || []).filter(function (m) { return bvxDeclared(m.menu); }).map(function (m) {
        // A block links only to a route that this application has.
        return { entry: m, link: m.url && routes.indexOf(m.url) >= 0 ? m.url : null };
      });
    },
  },
  methods: { label: function (id) { return bvxLabel(getWidget(id)); } },
  template:
    '<div class="meter-bar" v-show="blocks.length > 0">' +
    '  <component v-for="(b, i) in blocks" :key="i" :is="b.link ? \'router-link\' : \'div\'" :to="b.link || undefined" class="meter-block">' +
    '    <h6>{{ label(b.entry.menu) }}</h6>' +
    '    <structure-widget v-for="(e, j) in b.entry.menuWidgets" :key="j" :entry="e" :context="{ vertical: true }"></structure-widget>' +
    '  </component>' +
    '</div>',
});

Vue.component("bvx-page", {
  props: { structure: { type: Object, required: true } },
  mounted: function () { if (this.structure.onLoadTrigger !== undefined) AddTrigger(this.structure.onLoadTrigger); },
  template:
    '<div class="bvx-page">' +
    '  <structure-meterbar v-if="structure.meterBar" :bar="structure.meterBar"></structure-meterbar>' +
    '  <structure-titlebar v-if="structure.pageTitle" :id="Number(structure.page)" :title="structure.pageTitle" heading="h1"></structure-titlebar>' +
    '  <structure-section v-for="(s, i) in structure.pageContents" v-if="s.page === undefined" :key="i" :entry="s"></structure-section>' +
    '</div>',
});

Vue.component("navigation-bar-item", {
  props: { item: { type: Object, required: true }, forceText: Boolean },
  data: function () { return { open: false }; },
  computed: { showText: function () { return this.forceText || this.item.renderAsText !== false; } },
  methods: {
    click: function () {
      if (this.item.subPages.length === 0) {
        if (this.$route.path !== this.item.path) this.$router.push(this.item.path);
        return;
      }
      var wasOpen = this.open;
      this.$root.$emit("nav-fold");
      this.open = !wasOpen;
    },
  },
  created: function () { var self = this; this.$root.$on("nav-fold", function () { self.open = false; }); },
  template:
    '<li class="nav-item" v-if="(item.renderAsIcon || showText) && (item.subPages.length > 0 || item.hasContents)">' +
    '  <a href="#" class="nav-link" :class="{ active: $route.path === item.path }" @click.prevent="click">' +
    '    <i v-if="item.renderAsIcon" :class="item.renderAsIcon"></i> <span v-if="showText">{{ item.title }}</span></a>' +
    '  <div v-if="open" class="dropdown-menu show">' +
    '    <router-link v-if="item.hasContents" class="dropdown-item" :to="item.path">{{ item.title }}</router-link>' +
    '    <router-link v-for="s in item.subPages" :key="s.path" class="dropdown-item" :to="s.path">{{ s.title }}</router-link>' +
    '  </div>' +
    '</li>',
});
