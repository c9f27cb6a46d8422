// Grips and add bars around the table under the pointer, and the drawn caret
// of the table end. One layer per editor view, redrawn at most once a frame.
import { Extension, type Editor } from "@tiptap/core";
import { Plugin, PluginKey, TextSelection } from "@tiptap/pm/state";
import { TableMap } from "@tiptap/pm/tables";
import type { EditorView } from "@tiptap/pm/view";
import { translateNow } from "../../../shared/i18n/translate.ts";
import { PopupStore, showPopup, type PopupItem, type OpenPopup } from "../../popup/popup-store.ts";
import { TOOLTIP_ATTRIBUTE } from "../../ground/tooltip.ts";
import { TableEndSelection, tableEndSelection } from "./caret.ts";
import { addTableLine, tableAction, tableCellAt, toggleTableHeader, type TableAction } from "./commands.ts";

export const tableControlsKey = new PluginKey("qm-table-controls");

const GRIP = 28;
const THICK = 12;
const REACH = 20;

export interface CellTarget {
  pos: number;
  row: number;
  col: number;
}

type Kind = "col" | "row";

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const SVG = "http://www.w3.org/2000/svg";

function dotsIcon(rows: number, cols: number): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", `0 0 ${cols * 4} ${rows * 4}`);
  svg.setAttribute("width", String(cols * 4));
  svg.setAttribute("height", String(rows * 4));
  svg.setAttribute("aria-hidden", "true");
  for (let row = 0; row < rows; row += 1) {
    for (let col = 0; col < cols; col += 1) {
      const dot = document.createElementNS(SVG, "circle");
      dot.setAttribute("cx", String(col * 4 + 2));
      dot.setAttribute("cy", String(row * 4 + 2));
      dot.setAttribute("r", "1");
      svg.append(dot);
    }
  }
  return svg;
}

function plusIcon(): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 12 12");
  svg.setAttribute("width", "10");
  svg.setAttribute("height", "10");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", "M6 1v10M1 6h10");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "1.5");
  svg.append(path);
  return svg;
}

function button(className: string, icon: SVGSVGElement): HTMLButtonElement {
  const element = document.createElement("button");
  element.type = "button";
  element.className = className;
  element.tabIndex = -1;
  element.hidden = true;
  element.append(icon);
  // Pressing a control never takes the focus from the editor.
  element.addEventListener("mousedown", (event) => event.preventDefault());
  return element;
}

const within = (box: Box, x: number, y: number, grow = 0) =>
  x >= box.left - grow && x <= box.right + grow && y >= box.top - grow && y <= box.bottom + grow;

// A drawing follows every transaction: what it writes unchanged would still be a change
// to the page the engine styles again before the key's frame.
function setAttribute(element: Element, name: string, value: string): void {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

function conceal(element: HTMLElement): void {
  if (!element.hidden) element.hidden = true;
}

function place(element: HTMLElement, left: number, top: number, width: number, height: number): void {
  element.hidden = false;
  element.style.left = `${left}px`;
  element.style.top = `${top}px`;
  element.style.width = `${width}px`;
  element.style.height = `${height}px`;
}

export class TableControls {
  readonly layer: HTMLDivElement;
  private readonly colGrip: HTMLButtonElement;
  private readonly rowGrip: HTMLButtonElement;
  private readonly addRow: HTMLButtonElement;
  private readonly addCol: HTMLButtonElement;
  private readonly caret: HTMLDivElement;
  private readonly parent: HTMLElement;
  private pointer: { x: number; y: number } | null = null;
  private lastHovered: CellTarget | null = null;
  private openPopup: { target: CellTarget; kind: Kind; popup: OpenPopup } | null = null;
  private readonly popups: Partial<Record<Kind, OpenPopup>> = {};
  private closedByThisPress: Kind | null = null;
  private shownFor: CellTarget | null = null;
  private frame: number | null = null;
  private positioned = false;
  private tables: { doc: unknown; positions: number[] } = { doc: null, positions: [] };
  private readonly cleanups: (() => void)[] = [];

  constructor(private view: EditorView, private readonly editor: Editor) {
    this.parent = view.dom.parentElement ?? view.dom;
    this.layer = document.createElement("div");
    this.layer.className = "qm-table-controls";
    this.colGrip = button("qm-table-grip qm-table-grip--col", dotsIcon(2, 3));
    this.rowGrip = button("qm-table-grip qm-table-grip--row", dotsIcon(3, 2));
    this.addRow = button("qm-table-add qm-table-add--row", plusIcon());
    this.addCol = button("qm-table-add qm-table-add--col", plusIcon());
    for (const grip of [this.colGrip, this.rowGrip]) grip.setAttribute("aria-haspopup", "menu");
    this.caret = document.createElement("div");
    this.caret.className = "qm-table-caret";
    this.caret.setAttribute("aria-hidden", "true");
    this.caret.hidden = true;
    this.layer.append(this.colGrip, this.rowGrip, this.addRow, this.addCol, this.caret);
    this.parent.append(this.layer);

    this.listen(window, "pointermove", (event) => {
      const pointer = event as PointerEvent;
      this.pointer = { x: pointer.clientX, y: pointer.clientY };
      this.request();
    }, { passive: true });
    this.listen(document.documentElement, "pointerleave", () => {
      this.pointer = null;
      this.request();
    });
    this.listen(window, "scroll", () => this.request(), { capture: true, passive: true });
    this.listen(view.dom, "focus", () => this.request());
    this.listen(view.dom, "blur", () => this.request());
    this.listen(document, "mousedown", (event) => this.pressBeside(event as MouseEvent));
    for (const kind of ["col", "row"] as const) {
      const grip = kind === "col" ? this.colGrip : this.rowGrip;
      this.listen(grip, "pointerdown", (event) => {
        const closed = PopupStore.getState().closedByPress;
        this.closedByThisPress = closed && closed.event === event && closed.popup === this.popups[kind] ? kind : null;
      });
      this.listen(grip, "click", () => this.gripClick(kind));
    }
    this.listen(this.addRow, "click", () => this.addLine("row"));
    this.listen(this.addCol, "click", () => this.addLine("col"));
    const resize = new ResizeObserver(() => this.request());
    resize.observe(this.parent);
    this.cleanups.push(() => resize.disconnect());
    this.cleanups.push(PopupStore.subscribe((state) => {
      if (this.openPopup && state.open !== this.openPopup.popup) this.openPopup = null;
      this.request();
    }));
    this.request();
  }

  private listen(target: EventTarget, type: string, handler: (event: Event) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(type, handler, options);
    this.cleanups.push(() => target.removeEventListener(type, handler, options));
  }

  update(view: EditorView): void {
    this.view = view;
    if (!this.idle()) this.request();
  }

  /**
   * Nothing drawn and nothing to draw for this state: the caret outside tables, no pointer
   * over one, no grip's menu open. A key typed in the text then costs no drawing (which
   * measures the page) before its frame.
   */
  private idle(): boolean {
    const { state } = this.view;
    return this.shownFor === null && this.caret.hidden && this.openPopup === null
      && !(state.selection instanceof TableEndSelection) && tableCellAt(state) === null
      && (this.pointer === null || this.topLevelTables().length === 0);
  }

  destroy(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.layer.remove();
  }

  /** Merges every request into one drawing per frame. */
  request(): void {
    if (this.frame !== null) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      // Drawing measures the page: a long note just built or resized would be laid out here
      // for nothing to show.
      if (!this.idle()) this.draw();
    });
  }

  private topLevelTables(): number[] {
    const { doc } = this.view.state;
    if (this.tables.doc !== doc) {
      const positions: number[] = [];
      doc.forEach((node, offset) => {
        if (node.type.name === "table") positions.push(offset);
      });
      this.tables = { doc, positions };
    }
    return this.tables.positions;
  }

  private tableElement(pos: number): HTMLTableElement | null {
    const dom = this.view.nodeDOM(pos) as HTMLElement | null;
    if (!dom) return null;
    return dom instanceof HTMLTableElement ? dom : dom.querySelector("table");
  }

  private box(element: Element): Box {
    const rect = element.getBoundingClientRect();
    return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  }

  /** A target resolved again against the current document; null when its table or cell is gone. */
  private resolve(target: CellTarget): (CellTarget & { map: TableMap }) | null {
    const table = this.view.state.doc.nodeAt(target.pos);
    if (!table || table.type.name !== "table") return null;
    const map = TableMap.get(table);
    if (map.width === 0 || map.height === 0) return null;
    return { pos: target.pos, row: Math.min(target.row, map.height - 1), col: Math.min(target.col, map.width - 1), map };
  }

  private caretCell(): CellTarget | null {
    const cell = tableCellAt(this.view.state);
    return cell ? { pos: cell.table.pos, row: cell.row, col: cell.col } : null;
  }

  /** Which cell the grips are for now. */
  target(): CellTarget | null {
    const { state } = this.view;
    if (!this.editor.isEditable || state.selection instanceof TableEndSelection) return null;
    if (this.openPopup) return this.resolve(this.openPopup.target);
    if (this.pointer) {
      const { x, y } = this.pointer;
      for (const pos of this.topLevelTables()) {
        const element = this.tableElement(pos);
        if (!element || !within(this.box(element), x, y, REACH)) continue;
        const rows = Array.from(element.rows);
        let row = rows.findIndex((candidate) => {
          const box = this.box(candidate);
          return y >= box.top && y <= box.bottom;
        });
        let col = Array.from(rows[0]?.cells ?? []).findIndex((candidate) => {
          const box = this.box(candidate);
          return x >= box.left && x <= box.right;
        });
        const fallback = this.lastHovered?.pos === pos ? this.lastHovered : this.caretCell()?.pos === pos ? this.caretCell() : null;
        if (row < 0) row = fallback?.row ?? 0;
        if (col < 0) col = fallback?.col ?? 0;
        const resolved = this.resolve({ pos, row, col });
        this.lastHovered = resolved ? { pos, row: resolved.row, col: resolved.col } : null;
        return this.lastHovered;
      }
    }
    this.lastHovered = null;
    return this.view.hasFocus() ? this.caretCell() : null;
  }

  private draw(): void {
    const { state } = this.view;
    // Asked at the first drawing, not when the view is built: reading a style then would
    // style a long note's whole page before its first frame, for controls it may never show.
    if (!this.positioned) {
      this.positioned = true;
      if (getComputedStyle(this.parent).position === "static") this.parent.style.position = "relative";
    }
    const parentBox = this.box(this.parent);
    const offsetX = this.parent.scrollLeft - parentBox.left;
    const offsetY = this.parent.scrollTop - parentBox.top;
    const labels: [HTMLButtonElement, Parameters<typeof translateNow>[0]][] = [
      [this.colGrip, "table.columnHandle"], [this.rowGrip, "table.rowHandle"], [this.addRow, "table.addRow"], [this.addCol, "table.addCol"],
    ];
    for (const [element, key] of labels) {
      const label = translateNow(key);
      setAttribute(element, "aria-label", label);
      setAttribute(element, TOOLTIP_ATTRIBUTE, label);
    }
    setAttribute(this.colGrip, "aria-expanded", String(this.openPopup?.kind === "col"));
    setAttribute(this.rowGrip, "aria-expanded", String(this.openPopup?.kind === "row"));

    conceal(this.caret);
    if (state.selection instanceof TableEndSelection && this.view.hasFocus()) {
      const tablePos = state.selection.head - state.selection.$head.nodeBefore!.nodeSize;
      const element = this.tableElement(tablePos);
      if (element) {
        const box = this.box(element);
        place(this.caret, box.right + offsetX, box.top + offsetY, 2, box.bottom - box.top);
      }
    }

    const target = this.target();
    this.shownFor = target;
    const hideAll = () => {
      for (const element of [this.colGrip, this.rowGrip, this.addRow, this.addCol]) conceal(element);
    };
    if (!target) return hideAll();
    const element = this.tableElement(target.pos);
    const row = element?.rows[target.row];
    const cell = element?.rows[0]?.cells[target.col];
    if (!element || !row || !cell) return hideAll();
    const table = this.box(element);
    const rowBox = this.box(row);
    const cellBox = this.box(cell);
    const centre = (cellBox.left + cellBox.right) / 2;
    const wrapper = (this.view.nodeDOM(target.pos) as HTMLElement | null) ?? element;
    const previous = wrapper.previousElementSibling;
    const next = wrapper.nextElementSibling;
    const minTop = previous ? this.box(previous).bottom : -Infinity;
    if (centre < table.left || centre > table.right) conceal(this.colGrip);
    else place(this.colGrip, centre - GRIP / 2 + offsetX, Math.max(table.top - 2 - THICK, minTop) + offsetY, GRIP, THICK);
    place(this.rowGrip, table.left - 4 - THICK + offsetX, (rowBox.top + rowBox.bottom) / 2 - GRIP / 2 + offsetY, THICK, GRIP);
    const barTop = table.bottom + 2;
    const room = next ? this.box(next).top - barTop : 16;
    place(this.addRow, table.left + offsetX, barTop + offsetY, table.right - table.left, Math.max(8, Math.min(16, room)));
    place(this.addCol, table.right + 4 + offsetX, table.top + offsetY, 16, table.bottom - table.top);
  }

  private gripClick(kind: Kind): void {
    if (this.closedByThisPress === kind) {
      this.closedByThisPress = null;
      return;
    }
    this.closedByThisPress = null;
    const shown = this.shownFor;
    const target = shown ? this.resolve(shown) : null;
    if (!target) return;
    const { map } = target;
    const cellPos = target.pos + 1 + map.map[target.row * map.width + target.col]!;
    const caret = this.caretCell();
    if (!caret || caret.pos !== target.pos || caret.row !== target.row || caret.col !== target.col) {
      const { state } = this.view;
      this.view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(cellPos + 1))));
    }
    const grip = kind === "col" ? this.colGrip : this.rowGrip;
    const box = grip.getBoundingClientRect();
    const items = kind === "col" ? this.columnItems(target) : this.rowItems(target);
    const label = translateNow(kind === "col" ? "table.columnHandle" : "table.rowHandle");
    const popup = showPopup(box.left, box.bottom + 4, items, label, this.view.dom as HTMLElement);
    this.popups[kind] = popup;
    this.openPopup = { target: { pos: target.pos, row: target.row, col: target.col }, kind, popup };
    this.request();
  }

  private item(key: Parameters<typeof translateNow>[0], run: () => void, disabled = false): PopupItem {
    return { label: translateNow(key), run, disabled };
  }

  private columnItems(target: CellTarget): PopupItem[] {
    const action = (name: TableAction) => () => tableAction(this.editor, name);
    const table = this.view.state.doc.nodeAt(target.pos)!;
    const items = [
      this.item("table.colLeft", action("colLeft")),
      this.item("table.colRight", action("colRight")),
      this.item("table.alignLeft", action("alignLeft")),
      this.item("table.alignCenter", action("alignCenter")),
      this.item("table.alignRight", action("alignRight")),
    ];
    if (target.col === 0) {
      items.push(this.item(table.attrs.headerCol === true ? "table.headerColUnset" : "table.headerColSet",
        () => toggleTableHeader(this.editor, "col")));
    }
    items.push(this.item("table.deleteCol", action("deleteCol")));
    return items;
  }

  private rowItems(target: CellTarget): PopupItem[] {
    const action = (name: TableAction) => () => tableAction(this.editor, name);
    const table = this.view.state.doc.nodeAt(target.pos)!;
    const header = target.row === 0 && table.attrs.headerRow !== false;
    const items = [this.item("table.rowAbove", action("rowAbove"), header), this.item("table.rowBelow", action("rowBelow"))];
    if (target.row === 0) {
      items.push(this.item(header ? "table.headerRowUnset" : "table.headerRowSet", () => toggleTableHeader(this.editor, "row")));
    }
    items.push(this.item("table.deleteRow", action("deleteRow"), header));
    return items;
  }

  private addLine(kind: "row" | "col"): void {
    const shown = this.shownFor;
    if (!shown) return;
    addTableLine(this.editor, shown.pos, kind);
    this.view.focus();
  }

  /** A press beside the editor, level with a table and to its right, stands at that table's end. */
  private pressBeside(event: MouseEvent): void {
    if (event.button !== 0 || !this.editor.isEditable) return;
    const target = event.target as Node | null;
    if (!target || this.view.dom.contains(target) || this.layer.contains(target)) return;
    if (target instanceof Element && target.closest(".qm-menu, button, a, input, textarea, select")) return;
    for (const pos of this.topLevelTables()) {
      const element = this.tableElement(pos);
      if (!element) continue;
      const box = this.box(element);
      if (event.clientY < box.top || event.clientY > box.bottom || event.clientX <= box.right) continue;
      event.preventDefault();
      const { state } = this.view;
      const table = state.doc.nodeAt(pos)!;
      this.view.dispatch(state.tr.setSelection(tableEndSelection(state.doc, pos + table.nodeSize)));
      this.view.focus();
      return;
    }
  }
}

export const qmTableControls = Extension.create({
  name: "qmTableControls",
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [new Plugin({ key: tableControlsKey, view: (view) => new TableControls(view, editor) })];
  },
});
