// The theme panel: the owner edits the custom properties of the site's css/theme.css.
//
// "theme-open" on the host (sent by the inline module once page editing has stopped) opens the
// side panel #theme-panel and loads GET /admin/theme: {version, fields: [{name, value, group,
// kind}], scales: {text|space: {settings, custom}}}. Every change is previewed at once as an
// !important custom property on the document root; web fonts are previewed through a Google
// Fonts stylesheet link. Save posts "csrf" and "edit" = {version, changes, scales} to
// /admin/theme and reloads the page on 204. Closing with changes asks first and puts the
// page's own values back; then "theme-closed" goes to the host. While the panel holds changes
// it cancels "dev-reload-check", so a development reload does not throw them away.
//
// Nothing is built before the first "theme-open": start-up only adds two listeners.
modules.push(() => {
  const panel = byId("theme-panel");
  if (!panel) return;
  const groupsBox = byId("theme-groups");
  const palette = byId("theme-palette");
  const statusArea = byId("theme-status");
  const saveButton = byId("theme-save");
  const title = byId("theme-title");

  const kUnavailable = "Theme unavailable. Ask your developer to check css/theme.css.";
  const kExpired = "Your session expired. Copy your changes before signing in again.";
  const kNotSaved =
    "Could not save. The theme may have changed. Your preview is still here; " +
    "copy your changes before reloading.";
  const kFontsFailed = "Google Fonts could not load. Check the family name and your connection.";
  const kDiscard = "Discard theme changes? Choose Cancel to save them first.";
  const kReplace =
    "Replace the hand-tuned sizes with a generated scale? Every size of this scale will be " +
    "rewritten when you save.";
  const kFontService = "https://fonts.googleapis.com/css2";
  const kTimeout = 15000;
  const kFontDelay = 400;

  const kGroupOrder = ["Brand colors", "Neutral colors", "Semantic colors", "Page colors",
    "Typography", "Text sizes", "Spacing", "Layout", "Shape & shadows", "Forms"];
  const kPageColors = ["--font-color", "--bg-color"];
  // The colours a page colour may name.
  const kPaletteGroups = ["Brand colors", "Neutral colors"];
  const kPaletteNames = ["--brand-1", "--brand-2", "--brand-3", "--brand-4", "--black", "--white"];
  const kLabels = {
    "--bg-color": "Background Color",
    "--max-w-text": "Text Column Width",
    "--max-w-form": "Form Width",
    "--container-max": "Page Width",
    "--font-body": "Body Font",
    "--font-heading": "Heading Font",
  };
  const kFontHint = 'A Google Fonts family or a system font, then fallbacks: "Lora", serif.';
  const kInfo = {
    "--brand-1": "Your main color: buttons, links and accents.",
    "--font-color": "The color of running text. Choose one of your neutral or brand colors.",
    "--bg-color": "The page background. Choose one of your neutral or brand colors.",
    "--link-color": "The color of links in running text.",
    "--font-body": kFontHint,
    "--font-heading": kFontHint,
    "--font-weight-body": "400 is regular, 700 is bold.",
    "--font-weight-heading": "400 is regular, 700 is bold.",
    "--font-line-height": "Space between lines as a multiple of the text size, such as 1.6.",
    "--container-max": "The widest the page content gets, such as 72rem.",
    "--max-w-text": "The longest line of running text, such as 65ch.",
    "--max-w-form": "The widest a form gets, such as 36rem.",
    "--border": "Width, style and color, such as 1px solid var(--light).",
    "--shadow": "Offsets, blur, spread and color, such as 0 10px 30px -12px rgb(0 0 0 / 0.25).",
  };
  const kRatios = [[1.067, "Minor Second"], [1.125, "Major Second"], [1.2, "Minor Third"],
    [1.25, "Major Third"], [1.333, "Perfect Fourth"], [1.414, "Augmented Fourth"],
    [1.5, "Perfect Fifth"], [1.618, "Golden Ratio"], [1.667, "Major Sixth"],
    [1.778, "Minor Seventh"], [1.875, "Major Seventh"], [2, "Octave"]];
  // The fluid scales: the group that shows them, their steps (variable suffix, step) and the
  // label of the base step.
  const kScales = {
    text: { group: "Text sizes", base: "base", steps: [["sm", -1], ["base", 0], ["lg", 1],
      ["xl", 2], ["2xl", 3], ["3xl", 4], ["4xl", 5]] },
    space: { group: "Spacing", base: "sm", steps: [["3xs", -3], ["2xs", -2], ["xs", -1],
      ["sm", 0], ["md", 1], ["lg", 2], ["xl", 3], ["2xl", 4], ["3xl", 5], ["4xl", 6]] },
  };
  const kSystemFonts = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy",
    "system-ui", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji", "math",
    "fangsong", "arial", "verdana", "georgia", "times new roman", "courier new", "helvetica",
    "tahoma", "trebuchet ms", "impact", "comic sans ms", "segoe ui", "apple color emoji",
    "inherit", "initial", "unset", "revert", "revert-layer"]);
  const kFunctions = new Set(["hsl", "hsla", "rgb", "rgba", "lab", "lch", "oklab", "oklch",
    "color", "color-mix", "var", "calc", "min", "max", "clamp"]);

  // ---- Pure rules: values, fonts, scales ----

  const el = (tag, props, children) => {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (k === "text") node.textContent = v;
      else if (k in node && typeof v !== "string") node[k] = v;
      else node.setAttribute(k, v);
    }
    for (const c of children || []) if (c) node.append(c);
    return node;
  };

  const labelOf = (name) => kLabels[name] ||
    name.replace(/^-+/, "").split("-").filter(Boolean)
      .map((w) => w[0].toUpperCase() + w.slice(1)).join(" ");

  // The CSS property whose syntax a field's value must fit.
  const propertyOf = (field) => {
    const n = field.name;
    if (field.kind === "color") return "color";
    if (field.kind === "font") return "font-family";
    if (n.startsWith("--shadow")) return "box-shadow";
    if (n.startsWith("--border") || n === "--field-border") return "border";
    if (n.startsWith("--font-weight")) return "font-weight";
    if (n.startsWith("--font-line-height")) return "line-height";
    if (n.startsWith("--space-") || n.endsWith("-padding")) return "padding";
    return "width";
  };

  // The characters, comments, quotes, parentheses and functions the stylesheet accepts in a
  // theme value; anything else the server refuses, so say so before saving.
  const storable = (v) => {
    if (v.length < 1 || v.length > 1000 || !/^[A-Za-z0-9 #.,%()/+*'"_-]+$/.test(v)) return false;
    if (v.includes("/*") || v.includes("*/")) return false;
    let quote = "";
    let depth = 0;
    for (const ch of v) {
      if (quote) {
        if (ch === quote) quote = "";
      } else if (ch === '"' || ch === "'") {
        quote = ch;
      } else if (ch === "(") {
        depth++;
      } else if (ch === ")" && --depth < 0) {
        return false;
      }
    }
    if (quote || depth) return false;
    const unquoted = v.replace(/"[^"]*"|'[^']*'/g, "");
    for (const m of unquoted.matchAll(/([A-Za-z-]+)\s*\(/g)) {
      if (!kFunctions.has(m[1].toLowerCase())) return false;
    }
    return true;
  };

  // The web font a font value needs ("" for a system font), or an error text.
  const fontFamily = (value) => {
    const parts = value.split(",");
    if (parts.length > 10) return { error: "Use at most 10 fonts, separated by commas." };
    let family = "";
    for (const [i, raw] of parts.entries()) {
      let p = raw.trim();
      if (p.length >= 2 && (p[0] === '"' || p[0] === "'") && p[p.length - 1] === p[0]) {
        p = p.slice(1, -1);
      }
      if (!/^[A-Za-z][A-Za-z0-9 -]{0,99}$/.test(p)) return { error: kInvalid["font-family"] };
      if (i === 0) family = p;
    }
    return { family: kSystemFonts.has(family.toLowerCase()) ? "" : family };
  };

  const kInvalid = {
    "font-family": 'Enter a font family, such as "Lora", serif.',
    color: "Enter a color, such as #1f5c4a, rgb(31 92 74) or var(--brand-1).",
    "box-shadow": "Enter a shadow, such as 0 1px 2px rgb(0 0 0 / 0.1).",
    border: "Enter a border, such as 1px solid var(--light).",
    "font-weight": "Enter a weight from 1 to 1000, such as 400.",
    "line-height": "Enter a number or a length, such as 1.5.",
    padding: "Enter one to four lengths, such as 0.5rem 1rem.",
    width: "Enter a length, such as 36rem, 65ch or 100%.",
  };

  // "" when `value` fits `field`, otherwise the reason to show.
  const problem = (field, value) => {
    const property = propertyOf(field);
    if (property === "font-family") {
      const f = fontFamily(value);
      if (f.error) return f.error;
      return storable(value) && CSS.supports(property, value) ? "" : kInvalid[property];
    }
    if (!storable(value) || !CSS.supports(property, value)) return kInvalid[property];
    return "";
  };

  // `x` to four significant digits, halves away from zero, as the shortest plain decimal.
  const significant = (x) => {
    if (x === 0 || !Number.isFinite(x)) return "0";
    const shift = 3 - Math.floor(Math.log10(Math.abs(x)));
    const scaled = shift >= 0 ? x * 10 ** shift : x / 10 ** -shift;
    const rounded = Math.sign(scaled) * Math.round(Math.abs(scaled));
    if (rounded === 0 || !Number.isFinite(rounded)) return "0";
    let digits = String(Math.abs(rounded));
    const sign = rounded < 0 ? "-" : "";
    if (shift <= 0) return sign + digits + "0".repeat(-shift);
    if (digits.length <= shift) digits = "0".repeat(shift - digits.length + 1) + digits;
    digits = digits.slice(0, digits.length - shift) + "." + digits.slice(digits.length - shift);
    return sign + digits.replace(/0+$/, "").replace(/\.$/, "");
  };

  // Sizes in px of scale step `step` at the small and the large viewport.
  const sizes = (step, s) => [s.minBase * s.minRatio ** step, s.maxBase * s.maxRatio ** step];

  const clamp = (step, s) => {
    const [small, large] = sizes(step, s);
    const slope = (large - small) / (s.maxViewport - s.minViewport);
    const intercept = small - s.minViewport * slope;
    return "clamp(" + significant(Math.min(small, large) / 16) + "rem, " +
      significant(intercept / 16) + "rem" + (slope < 0 ? " - " : " + ") +
      significant(Math.abs(slope) * 100) + "vw, " + significant(Math.max(small, large) / 16) +
      "rem)";
  };

  // The scale settings an input names, with their allowed ranges.
  const kScaleInputs = [
    ["minBase", "Base size (px)", 1, 200],
    ["minViewport", "Screen width (px)", 100, 10000],
    ["minRatio", "Ratio", 1, 2],
    ["maxBase", "Base size (px)", 1, 200],
    ["maxViewport", "Screen width (px)", 100, 10000],
    ["maxRatio", "Ratio", 1, 2],
  ];

  // "" when the settings make a scale, otherwise the reason.
  const scaleProblem = (s) => {
    for (const [key, , lo, hi] of kScaleInputs) {
      if (!Number.isFinite(s[key])) return "Enter a number in every box.";
      if (s[key] < lo || s[key] > hi) {
        if (key.endsWith("Base")) return "Base sizes go from 1 to 200 px.";
        if (key.endsWith("Ratio")) return "Ratios go from 1 to 2.";
        return "Screen widths go from 100 to 10000 px.";
      }
    }
    if (s.maxViewport < s.minViewport + 1) {
      return "The large screen width must be above the small one.";
    }
    return "";
  };

  const sameSettings = (a, b) => kScaleInputs.every(([key]) => a[key] === b[key]);

  // ---- Panel state ----

  let isOpen = false;
  let loads = 0; // bumped by every open and close, so a late answer of an old load is ignored
  let saving = false;
  let saved = false;
  let doc = null; // the theme document of the open panel
  let fields = new Map(); // name -> {field, value, error, input, picker, message, select}
  let scales = new Map(); // name -> {original, settings, custom, replace, error, ...nodes}
  const previewed = new Map(); // name -> the root's own inline value and priority
  const fontLinks = new Map(); // family -> link element added for the preview
  let fontTimer = 0;
  let returnFocus = null;
  let probe = null;
  let canvas = null;

  const changes = () => {
    const out = {};
    for (const [name, f] of fields) if (!f.error && f.value !== f.field.value) out[name] = f.value;
    return out;
  };
  const scaleEdits = () => {
    const out = {};
    for (const [name, s] of scales) {
      if (s.error || (s.custom && !s.replace)) continue;
      if (s.replace || !sameSettings(s.settings, s.original)) {
        out[name] = { settings: Object.assign({}, s.settings), replace: s.replace };
      }
    }
    return out;
  };
  const hasErrors = () => [...fields.values()].some((f) => f.error) ||
    [...scales.values()].some((s) => s.error);
  const dirty = () => !saved && doc !== null &&
    (Object.keys(changes()).length > 0 || Object.keys(scaleEdits()).length > 0 ||
      [...fields.values()].some((f) => f.error));

  const setStatus = (message, alert) => {
    if (alert) {
      statusArea.replaceChildren(el("span", { role: "alert", text: message }));
    } else {
      statusArea.textContent = message;
    }
  };

  const update = () => {
    saveButton.disabled = saving || hasErrors() ||
      (Object.keys(changes()).length === 0 && Object.keys(scaleEdits()).length === 0);
    if (!saving && !statusArea.querySelector("[role=alert]")) {
      setStatus(dirty() ? "Unsaved theme changes" : "");
    }
  };

  // ---- Preview on the page ----

  const rootStyle = () => document.documentElement.style;
  const preview = (name, value) => {
    const style = rootStyle();
    if (!previewed.has(name)) {
      previewed.set(name, {
        value: style.getPropertyValue(name),
        priority: style.getPropertyPriority(name),
      });
    }
    style.setProperty(name, value, "important");
  };
  const unpreview = (name) => {
    const old = previewed.get(name);
    if (!old) return;
    previewed.delete(name);
    if (old.value) rootStyle().setProperty(name, old.value, old.priority);
    else rootStyle().removeProperty(name);
  };
  const restorePreview = () => {
    for (const name of [...previewed.keys()]) unpreview(name);
    clearTimeout(fontTimer);
    for (const link of fontLinks.values()) link.remove();
    fontLinks.clear();
  };

  // Loads the stylesheet of every changed web font family, 400 ms after the last font edit.
  const scheduleFonts = () => {
    clearTimeout(fontTimer);
    if (statusArea.textContent === kFontsFailed) {
      setStatus("");
      update();
    }
    fontTimer = setTimeout(() => {
      for (const f of fields.values()) {
        if (f.field.kind !== "font" || f.error || f.value === f.field.value) continue;
        const family = fontFamily(f.value).family;
        if (!family || fontLinks.has(family)) continue;
        const query = new URLSearchParams([["display", "swap"], ["family", family]]);
        const link = el("link", { rel: "stylesheet", href: kFontService + "?" + query });
        link.addEventListener("error", () => {
          if (isOpen && fontLinks.get(family) === link) setStatus(kFontsFailed, true);
        });
        fontLinks.set(family, link);
        document.head.append(link);
      }
    }, kFontDelay);
  };

  // The #rrggbb a colour value shows as on this page (the colour picker speaks only that).
  const hexOf = (value) => {
    if (/^#[0-9a-f]{6}$/i.test(value)) return value.toLowerCase();
    if (!probe) {
      probe = el("span", { hidden: true });
      panel.append(probe);
      canvas = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    }
    probe.style.color = "";
    probe.style.color = value;
    const computed = getComputedStyle(probe).color;
    canvas.clearRect(0, 0, 1, 1);
    canvas.fillStyle = "#000";
    canvas.fillStyle = computed;
    canvas.fillRect(0, 0, 1, 1);
    const [r, g, b] = canvas.getImageData(0, 0, 1, 1).data;
    return "#" + [r, g, b].map((n) => n.toString(16).padStart(2, "0")).join("");
  };

  // ---- Building the panel ----

  let uid = 0;
  const nextId = (stem) => "theme-" + stem + "-" + ++uid;

  // A label row with an optional information bubble that the button next to it toggles.
  const labelRow = (text, forId, info) => {
    const row = el("div", { class: "plim-theme__label" }, [el("label", { for: forId, text })]);
    if (!info) return { row, note: null };
    const note = el("p", { id: nextId("info"), class: "plim-theme__info", hidden: true,
      text: info });
    const button = el("button", {
      type: "button", class: "plim-theme__info-button", "aria-expanded": "false",
      "aria-controls": note.id, "aria-label": "About " + text, text: "i",
    });
    button.addEventListener("click", () => {
      const show = note.hidden;
      note.hidden = !show;
      button.setAttribute("aria-expanded", String(show));
    });
    row.append(button);
    return { row, note };
  };

  const setFieldValue = (f, value) => {
    f.value = value;
    f.error = problem(f.field, value);
    f.input.setAttribute("aria-invalid", f.error ? "true" : "false");
    f.message.textContent = f.error;
    if (!f.error) {
      if (value === f.field.value) unpreview(f.field.name);
      else preview(f.field.name, value);
      if (f.picker) f.picker.value = hexOf(value);
      if (f.field.kind === "font") scheduleFonts();
      if (kPaletteGroups.includes(f.field.group)) refreshVarPickers();
    }
    update();
  };

  const refreshVarPickers = () => {
    for (const f of fields.values()) {
      if (f.picker && !f.error && f.value.includes("var(")) f.picker.value = hexOf(f.value);
    }
  };

  const fieldRow = (field, colorChoices) => {
    const id = "theme-field" + field.name.slice(1);
    const label = labelOf(field.name);
    const { row, note } = labelRow(label, id, kInfo[field.name]);
    const message = el("p", { id: id + "-error", class: "plim-theme__error",
      "aria-live": "polite" });
    const f = { field, value: field.value, error: "", message, picker: null };
    const described = [message.id, note && note.id].filter(Boolean).join(" ");
    let control;
    if (kPageColors.includes(field.name)) {
      const select = el("select", { id, "aria-describedby": described });
      const options = colorChoices.map((name) => "var(" + name + ")");
      if (!options.includes(field.value)) options.unshift(field.value);
      for (const v of options) {
        const name = /^var\((--[^)]+)\)$/.exec(v);
        select.append(el("option", { value: v, text: name ? labelOf(name[1]) : v }));
      }
      select.value = field.value;
      select.addEventListener("change", () => setFieldValue(f, select.value));
      f.input = select;
      control = el("div", { class: "plim-theme__control" }, [select]);
    } else {
      const input = el("input", {
        id, type: "text", value: field.value, autocomplete: "off", spellcheck: "false",
        "aria-describedby": described,
      });
      input.addEventListener("input", () => setFieldValue(f, input.value.trim()));
      f.input = input;
      control = el("div", { class: "plim-theme__control" }, [input]);
    }
    if (field.kind === "color") {
      const picker = el("input", { type: "color", class: "plim-theme__picker",
        "aria-label": label + " picker" });
      picker.value = hexOf(field.value);
      if (kPageColors.includes(field.name)) {
        picker.disabled = true;
        picker.setAttribute("aria-hidden", "true");
        picker.tabIndex = -1;
      }
      picker.addEventListener("input", () => {
        f.input.value = picker.value;
        setFieldValue(f, picker.value);
      });
      f.picker = picker;
      control.prepend(picker);
    }
    fields.set(field.name, f);
    return el("div", { class: "plim-theme__field" }, [row, note, control, message]);
  };

  const ratioSelect = (id, value) => {
    const select = el("select", { id });
    for (const [ratio, name] of kRatios) {
      select.append(el("option", { value: String(ratio), text: ratio + " " + name }));
    }
    if (!kRatios.some(([ratio]) => ratio === value)) {
      select.append(el("option", { value: String(value), text: value + " Custom" }));
    }
    select.value = String(value);
    return select;
  };

  const renderSamples = (name, s) => {
    const def = kScales[name];
    s.samples.replaceChildren();
    for (const [suffix, step] of def.steps) {
      const variable = "--" + name + "-" + suffix;
      // A custom scale shows its hand-tuned values until the owner replaces it.
      const current = doc.fields.find((f) => f.name === variable);
      const handTuned = s.custom && !s.replace;
      let value = s.error ? "" : clamp(step, s.settings);
      if (handTuned) value = current ? current.value : "";
      const [small, large] = s.error || handTuned ? [0, 0] : sizes(step, s.settings);
      const sample = el("span", { class: "plim-theme__sample-" + name, "aria-hidden": "true" },
        [name === "text" ? "Aa" : ""]);
      if (name === "text") sample.style.fontSize = value && "min(" + value + ", 3rem)";
      else sample.style.width = value;
      s.samples.append(el("li", { "data-variable": variable, "data-clamp": value }, [
        el("span", { class: "plim-theme__step", text: suffix }),
        sample,
        el("span", { class: "plim-theme__range",
          text: handTuned ? "set by hand" : s.error ? "" :
            significant(small) + " – " + significant(large) + " px" }),
      ]));
    }
  };

  const previewScale = (name, s) => {
    const def = kScales[name];
    const edited = !s.error && (s.replace || !sameSettings(s.settings, s.original)) &&
      !(s.custom && !s.replace);
    for (const [suffix, step] of def.steps) {
      const variable = "--" + name + "-" + suffix;
      if (edited) preview(variable, clamp(step, s.settings));
      else unpreview(variable);
    }
  };

  const scaleBox = (name, info) => {
    const s = {
      original: Object.assign({}, info.settings),
      settings: Object.assign({}, info.settings),
      custom: Boolean(info.custom),
      replace: false,
      error: "",
      inputs: {},
    };
    const box = el("div", { class: "plim-theme__scale" });
    if (s.custom) {
      const replace = el("button", {
        type: "button", class: "button button--ghost button--small",
        text: "Replace with generated scale",
      });
      const notice = el("div", { class: "plim-theme__custom" }, [
        el("p", { text: "Custom scale" }),
        el("p", { class: "plim-theme__hint",
          text: "These sizes were set by hand. Replace them to edit the scale here." }),
        replace,
      ]);
      replace.addEventListener("click", () => {
        if (!confirm(kReplace)) return;
        s.replace = true;
        notice.replaceChildren(el("p", { text: "Generated scale" }), el("p", {
          class: "plim-theme__hint",
          text: "Saving replaces the hand-tuned sizes with the sizes below.",
        }));
        for (const input of Object.values(s.inputs)) input.disabled = false;
        onScaleInput();
        s.inputs.minBase.focus();
      });
      box.append(notice);
    }
    const message = el("p", { id: nextId("scale-error"), class: "plim-theme__error",
      "aria-live": "polite" });
    const onScaleInput = () => {
      for (const [key] of kScaleInputs) {
        const raw = s.inputs[key].value.trim();
        s.settings[key] = raw === "" ? NaN : Number(raw);
      }
      s.error = scaleProblem(s.settings);
      message.textContent = s.error;
      for (const input of Object.values(s.inputs)) {
        input.setAttribute("aria-invalid", s.error ? "true" : "false");
      }
      renderSamples(name, s);
      previewScale(name, s);
      update();
    };
    for (const [heading, keys] of [["Small screens", kScaleInputs.slice(0, 3)],
      ["Large screens", kScaleInputs.slice(3)]]) {
      const set = el("fieldset", { class: "plim-theme__screens" },
        [el("legend", { text: heading })]);
      for (const [key, label, lo, hi] of keys) {
        const id = "theme-" + name + "-" + key;
        let input;
        if (key.endsWith("Ratio")) {
          input = ratioSelect(id, s.settings[key]);
          input.setAttribute("aria-describedby", message.id);
          input.addEventListener("change", onScaleInput);
        } else {
          input = el("input", {
            id, type: "number", min: String(lo), max: String(hi), step: "any", inputmode: "decimal",
            value: String(s.settings[key]), "aria-describedby": message.id,
          });
          input.addEventListener("input", onScaleInput);
        }
        input.disabled = s.custom;
        s.inputs[key] = input;
        const kind = key.endsWith("Ratio") ? " plim-theme__setting--ratio" : "";
        set.append(el("div", { class: "plim-theme__setting" + kind },
          [el("label", { for: id, text: label }), input]));
      }
      box.append(set);
    }
    s.samples = el("ol", { class: "plim-theme__samples",
      "aria-label": labelOf("--" + name) + " sizes" });
    box.append(message, s.samples);
    renderSamples(name, s);
    scales.set(name, s);
    return box;
  };

  // Collapsible groups, one open at a time.
  const openGroup = (button) => {
    for (const other of groupsBox.querySelectorAll(".plim-theme__group-toggle")) {
      const show = other === button && other.getAttribute("aria-expanded") !== "true";
      other.setAttribute("aria-expanded", String(show));
      byId(other.getAttribute("aria-controls")).hidden = !show;
    }
    button.scrollIntoView({ block: "nearest" });
  };

  const render = () => {
    fields = new Map();
    scales = new Map();
    const byGroup = new Map(kGroupOrder.map((g) => [g, []]));
    for (const field of doc.fields) {
      if (!byGroup.has(field.group)) byGroup.set(field.group, []);
      byGroup.get(field.group).push(field);
    }
    const colorChoices = doc.fields
      .filter((f) => f.kind === "color" && kPaletteGroups.includes(f.group))
      .map((f) => f.name);
    const scaled = new Set();
    for (const [name, def] of Object.entries(kScales)) {
      if (!doc.scales[name]) continue;
      for (const [suffix] of def.steps) scaled.add("--" + name + "-" + suffix);
    }
    const groups = [];
    for (const [group, list] of byGroup) {
      const rows = [];
      for (const [name, def] of Object.entries(kScales)) {
        if (def.group === group && doc.scales[name]) rows.push(scaleBox(name, doc.scales[name]));
      }
      for (const field of list) {
        if (!scaled.has(field.name)) rows.push(fieldRow(field, colorChoices));
      }
      if (!rows.length) continue;
      const regionId = nextId("group");
      const toggle = el("button", {
        type: "button", class: "plim-theme__group-toggle", "aria-expanded": "false",
        "aria-controls": regionId, text: group,
      });
      toggle.addEventListener("click", () => openGroup(toggle));
      groups.push(el("section", { class: "plim-theme__group" }, [
        el("h3", {}, [toggle]),
        el("div", { id: regionId, class: "plim-theme__group-body", hidden: true }, rows),
      ]));
    }
    groupsBox.replaceChildren(...groups);
    const first = groupsBox.querySelector(".plim-theme__group-toggle");
    if (first) openGroup(first);
    renderPalette();
    update();
  };

  // Swatches of the main colours; each opens its field.
  const renderPalette = () => {
    const swatches = [];
    for (const name of kPaletteNames) {
      const f = fields.get(name);
      if (!f) continue;
      const swatch = el("button", {
        type: "button", class: "plim-theme__swatch", "aria-label": "Edit " + labelOf(name),
        title: labelOf(name),
      });
      swatch.style.background = "var(" + name + ")";
      swatch.addEventListener("click", () => {
        const body = f.input.closest(".plim-theme__group-body");
        const toggle = groupsBox.querySelector('[aria-controls="' + body.id + '"]');
        if (body.hidden) openGroup(toggle);
        f.input.focus();
      });
      swatches.push(swatch);
    }
    palette.replaceChildren(...swatches);
    palette.hidden = swatches.length === 0;
  };

  // ---- Opening, saving, closing ----

  const within = (promise, ms) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("timeout")), ms);
    promise.then(resolve, reject).finally(() => clearTimeout(timer));
  });

  const validDocument = (d) => d && typeof d.version === "string" && d.version &&
    Array.isArray(d.fields) && d.fields.every((f) => f && typeof f.name === "string" &&
      typeof f.value === "string" && typeof f.group === "string" && typeof f.kind === "string") &&
    d.scales && typeof d.scales === "object";

  const load = async () => {
    const ticket = ++loads;
    const started = Date.now();
    let d = null;
    try {
      const r = await timed("/admin/theme", {
        cache: "no-store", credentials: "same-origin", headers: { "X-CSRF-Token": csrf },
      }, kTimeout);
      if (!r.ok) throw new Error("status " + r.status);
      d = await within(r.json(), Math.max(1, kTimeout - (Date.now() - started)));
    } catch (e) {
      d = null;
    }
    if (ticket !== loads || !isOpen) return;
    if (!validDocument(d)) {
      setStatus(kUnavailable, true);
      return;
    }
    doc = d;
    setStatus("");
    render();
  };

  const onKey = (e) => {
    if (e.key !== "Escape" || e.defaultPrevented || !isOpen) return;
    if (shadow.querySelector("dialog[open]")) return;
    e.preventDefault();
    close();
  };

  const open = () => {
    if (isOpen) {
      title.focus();
      return;
    }
    isOpen = true;
    saved = false;
    doc = null;
    fields = new Map();
    scales = new Map();
    const active = shadow.activeElement;
    returnFocus = active && active !== document.body ? active : byId("theme");
    groupsBox.replaceChildren();
    palette.replaceChildren();
    palette.hidden = true;
    saveButton.disabled = true;
    setStatus("Loading theme…");
    panel.hidden = false;
    title.tabIndex = -1;
    title.focus();
    document.addEventListener("keydown", onKey);
    load();
  };

  // Closes the panel, asking first when changes would be lost. False when the owner keeps it.
  const close = () => {
    if (!isOpen || saving) return false;
    if (dirty() && !confirm(kDiscard)) return false;
    isOpen = false;
    loads++;
    restorePreview();
    doc = null;
    fields = new Map();
    scales = new Map();
    panel.hidden = true;
    groupsBox.replaceChildren();
    setStatus("");
    document.removeEventListener("keydown", onKey);
    host.dispatchEvent(new CustomEvent("theme-closed"));
    const target = returnFocus && returnFocus.isConnected ? returnFocus : byId("theme");
    if (target) target.focus();
    if (panel.contains(shadow.activeElement)) shadow.activeElement.blur();
    returnFocus = null;
    return true;
  };

  const save = async () => {
    if (saving || !doc || saveButton.disabled) return;
    const edit = { version: doc.version, changes: changes(), scales: scaleEdits() };
    saving = true;
    panel.setAttribute("aria-busy", "true");
    saveButton.disabled = true;
    setStatus("Saving…");
    let response = null;
    try {
      const body = new URLSearchParams({ csrf, edit: JSON.stringify(edit) });
      response = await post("/admin/theme", body, kTimeout);
    } catch (e) {
      response = null;
    }
    saving = false;
    panel.removeAttribute("aria-busy");
    if (response && response.status === 204) {
      saved = true;
      setStatus("Saved. Reloading…");
      location.reload();
      return;
    }
    setStatus(response && response.status === 403 ? kExpired : kNotSaved, true);
    update();
  };

  const closeButton = byId("theme-close");
  const closeIcon = byId("collection-remove");
  if (closeButton && closeIcon && !closeButton.firstChild) {
    closeButton.append(closeIcon.content.cloneNode(true));
  }
  if (closeButton) closeButton.addEventListener("click", close);
  const cancelButton = byId("theme-cancel");
  if (cancelButton) cancelButton.addEventListener("click", close);
  saveButton.addEventListener("click", save);
  host.addEventListener("theme-open", open);
  host.addEventListener("dev-reload-check", (e) => {
    if (isOpen && dirty()) e.preventDefault();
  });
  window.addEventListener("beforeunload", (e) => {
    if (isOpen && dirty()) e.preventDefault();
  });
});
