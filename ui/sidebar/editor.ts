// The editor panel on the right of a main window: one CodeMirror view whose state
// is swapped per tab, saving that asks before overwriting a file changed
// elsewhere, and a periodic look at the active file's stamp while the panel is
// shown: a clean tab follows the file on disk, a dirty or deleted one is flagged.

import { indentWithTab, selectAll } from '@codemirror/commands';
import { indentUnit, syntaxHighlighting } from '@codemirror/language';
import { EditorState, Prec, Transaction, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView, keymap, type KeyBinding } from '@codemirror/view';
import { basicSetup } from 'codemirror';

import { fileStamp, readTextFile, writeTextFile } from '../host/nativeCommands';
import { baseName, shortenPath, toPosixPath } from '../model/paths';
import { confirm } from '../host/dialog';
import type { EditorDeps, EditorPiece } from '../windows/pieces';
import { indentCompartment, languageCompartment, languageFor } from './editorLanguage';
import { fileErrorText, sameStamp, tabLabels, type EditorTab } from './editorTabs';
import { decodeText, detectIndent, encodeText, minimalChange } from './editorText';
import { editorHighlightStyle, editorTheme } from './editorTheme';
import { EDITOR_WIDTH_STEP, PanelWidth, editorWidthRule } from './panelWidth';

const EMPTY_TEXT = 'No file open. Press e on a file in the sidebar, or run: quillmere edit <file>';
// Often enough that a change made elsewhere shows while the user still looks,
// rarely enough that an idle panel costs nothing worth measuring.
const CHECK_INTERVAL_MS = 2000;
const NOTICE_MS = 2500;
const STATUS_PATH_MAX = 60;

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = className;
  return el;
}

export class Editor implements EditorPiece {
  readonly deps: EditorDeps;
  readonly el = element('section', 'editor');
  readonly tabsEl = element('div', 'ed-tabs');
  readonly bodyEl = element('div', 'ed-body');
  readonly emptyEl = element('div', 'ed-empty');
  readonly statusEl = element('span', 'ed-status');
  readonly positionEl = element('span', 'ed-position');
  readonly view: EditorView;
  readonly extensions: Extension[];
  tabs: EditorTab[] = [];
  active: EditorTab | null = null;
  open_ = false;
  notice = '';
  noticeTimer = 0;
  checkTimer = 0;
  private readonly panelWidth: PanelWidth;

  constructor(deps: EditorDeps) {
    this.deps = deps;
    this.panelWidth = new PanelWidth(this.el, editorWidthRule, () => this.deps.onResize());
    this.el.tabIndex = -1;
    this.el.style.display = 'none';
    this.emptyEl.textContent = EMPTY_TEXT;
    const footer = element('div', 'ed-footer');
    footer.append(this.statusEl, this.positionEl);
    this.el.append(this.tabsEl, this.bodyEl, footer, this.panelWidth.createHandle());

    this.extensions = [
      basicSetup,
      editorTheme,
      syntaxHighlighting(editorHighlightStyle),
      languageCompartment.of([]),
      Prec.high(keymap.of(this.keyBindings())),
      keymap.of([indentWithTab]),
      // After basicSetup's own Escape (closing the search panel or completions,
      // reducing a selection): only an Escape nothing else wanted leaves.
      Prec.low(keymap.of([{ key: 'Escape', run: () => (this.deps.onLeave(), true) }])),
      EditorView.updateListener.of((update) => {
        if (update.docChanged && this.active) this.refreshDirty(this.active);
        if (update.docChanged || update.selectionSet) this.paintPosition();
      }),
    ];
    this.view = new EditorView({ state: this.emptyState(), parent: this.bodyEl });
    this.bodyEl.append(this.emptyEl);
    this.paint();
  }

  get width(): number {
    return this.panelWidth.width;
  }

  get isOpen(): boolean {
    return this.open_;
  }

  get isFocused(): boolean {
    return this.el.contains(document.activeElement);
  }

  get hasFiles(): boolean {
    return this.tabs.length > 0;
  }

  get unsavedCount(): number {
    return this.tabs.filter((t) => t.dirty).length;
  }

  open(): void {
    this.show();
    this.focus();
    if (this.active) void this.check(this.active);
  }

  close(): void {
    if (!this.open_) return;
    this.open_ = false;
    this.el.style.display = 'none';
    window.clearInterval(this.checkTimer);
    this.checkTimer = 0;
    this.deps.onResize();
  }

  focus(): void {
    if (this.active) this.view.focus();
    else this.el.focus();
  }

  selectAll(): void {
    selectAll(this.view);
  }

  setFontSize(px: number): void {
    this.el.style.setProperty('--editor-font-size', `${px}px`);
    this.view.requestMeasure();
  }

  async openFile(path: string): Promise<void> {
    let file;
    try {
      file = await readTextFile(path);
    } catch (e) {
      this.show();
      this.say(`${baseName(path)}: ${fileErrorText(e)}`);
      return;
    }
    const { canonical } = file;
    const existing = this.tabs.find((t) => t.canonical === canonical);
    if (existing) {
      this.activate(existing);
    } else {
      const decoded = decodeText(file.content);
      const state = EditorState.create({
        doc: decoded.text,
        extensions: [this.extensions, indentCompartment.of(indentUnit.of(detectIndent(decoded.text)))],
      });
      const tab: EditorTab = {
        path: file.path,
        canonical,
        state,
        scroll: null,
        saved: state.doc,
        dirty: false,
        stamp: file.stamp,
        eol: decoded.eol,
        bom: decoded.bom,
        language: null,
        saving: false,
        warning: null,
      };
      this.tabs.push(tab);
      this.activate(tab);
      void this.loadLanguage(tab);
    }
    this.show();
    this.focus();
  }

  /** Shows the tab in the view and looks at its file on disk. */
  activate(tab: EditorTab): void {
    if (this.active !== tab) {
      if (this.active) {
        this.active.state = this.view.state;
        this.active.scroll = this.view.scrollSnapshot();
      }
      this.active = tab;
      this.view.setState(tab.state);
      if (tab.scroll) this.view.dispatch({ effects: tab.scroll });
    }
    this.paint();
    void this.check(tab);
  }

  cycle(step: 1 | -1): void {
    if (!this.active || this.tabs.length < 2) return;
    const n = this.tabs.length;
    this.activate(this.tabs[(this.tabs.indexOf(this.active) + step + n) % n]);
  }

  async closeTab(tab: EditorTab): Promise<void> {
    if (tab.dirty) {
      const discard = await confirm(`Discard unsaved changes to ${baseName(tab.path)}?`).catch(() => false);
      if (!discard || !this.tabs.includes(tab)) return;
    }
    const i = this.tabs.indexOf(tab);
    this.tabs.splice(i, 1);
    if (tab !== this.active) {
      this.paint();
      return;
    }
    this.active = null;
    if (this.tabs.length > 0) {
      this.activate(this.tabs[Math.min(i, this.tabs.length - 1)]);
      this.focus();
      return;
    }
    this.view.setState(this.emptyState());
    this.paint();
    this.close();
    this.deps.onLeave();
  }

  async save(): Promise<void> {
    const tab = this.active;
    if (!tab || tab.saving) return;
    const doc = this.view.state.doc;
    const content = encodeText(doc.toString(), tab.eol, tab.bom);
    tab.saving = true;
    try {
      let stamp = await writeTextFile(tab.path, content, tab.stamp);
      if (stamp === null) {
        if (!(await confirm(`${baseName(tab.path)} changed on disk. Overwrite it?`))) {
          this.say('not saved');
          return;
        }
        stamp = await writeTextFile(tab.path, content, null);
        // Without an expected stamp the core always writes; a null here is a broken answer, not a save.
        if (stamp === null) throw new Error('no stamp for the written file');
      }
      tab.stamp = stamp;
      // What was sent, not what the view holds now: edits made meanwhile stay unsaved.
      tab.saved = doc;
      this.warn(tab, null);
      this.refreshDirty(tab);
      this.say('saved');
    } catch (e) {
      this.say(`not saved: ${fileErrorText(e)}`);
    } finally {
      tab.saving = false;
    }
  }

  /** Compares the tab's stamp with the file's; answers overtaken by a save or reload are dropped. */
  async check(tab: EditorTab): Promise<void> {
    if (tab.saving) return;
    const stamp = tab.stamp;
    let now;
    try {
      now = await fileStamp(tab.path);
    } catch {
      return;
    }
    if (tab.saving || tab.stamp !== stamp || !this.tabs.includes(tab)) return;
    if (now === null) this.warn(tab, 'deleted on disk');
    else if (sameStamp(now, stamp)) this.warn(tab, null);
    else if (tab.dirty) this.warn(tab, 'changed on disk');
    else await this.reload(tab);
  }

  /** Takes the file's new text into a clean tab as one change outside the undo history. */
  async reload(tab: EditorTab): Promise<void> {
    const stamp = tab.stamp;
    let file;
    try {
      file = await readTextFile(tab.path);
    } catch (e) {
      if (!tab.saving && tab.stamp === stamp) this.warn(tab, fileErrorText(e));
      return;
    }
    if (tab.dirty || tab.saving || tab.stamp !== stamp || !this.tabs.includes(tab)) return;
    const decoded = decodeText(file.content);
    const change = minimalChange(this.docOf(tab).toString(), decoded.text);
    tab.stamp = file.stamp;
    tab.eol = decoded.eol;
    tab.bom = decoded.bom;
    tab.warning = null;
    if (change) {
      this.update(tab, { changes: change, annotations: Transaction.addToHistory.of(false) });
      tab.saved = this.docOf(tab);
      if (tab !== this.active) tab.scroll = null;
      this.refreshDirty(tab);
    }
    this.paint();
  }

  private async loadLanguage(tab: EditorTab): Promise<void> {
    const description = languageFor(tab.path);
    if (!description) return;
    let support;
    try {
      support = await description.load();
    } catch {
      return; // the tab stays plain text
    }
    if (!this.tabs.includes(tab)) return;
    tab.language = description.name;
    this.update(tab, { effects: languageCompartment.reconfigure(support) });
    this.paintPosition();
  }

  private keyBindings(): KeyBinding[] {
    const handled =
      (action: () => unknown) =>
      (): boolean => {
        action();
        return true;
      };
    const bindings: [string, () => unknown][] = [
      ['Mod-s', () => void this.save()],
      ['Mod-w', () => this.active && void this.closeTab(this.active)],
      ['Ctrl-PageDown', () => this.cycle(1)],
      ['Ctrl-PageUp', () => this.cycle(-1)],
      ['Ctrl-Alt-ArrowLeft', () => this.panelWidth.stepWidth(EDITOR_WIDTH_STEP)],
      ['Ctrl-Alt-ArrowRight', () => this.panelWidth.stepWidth(-EDITOR_WIDTH_STEP)],
    ];
    return bindings.map(([key, action]) => ({ key, run: handled(action), scope: 'editor search-panel' }));
  }

  private show(): void {
    if (this.open_) return;
    this.open_ = true;
    this.el.style.display = 'flex';
    this.panelWidth.reapply();
    this.checkTimer = window.setInterval(() => {
      if (this.active && !document.hidden) void this.check(this.active);
    }, CHECK_INTERVAL_MS);
    this.deps.onResize();
    this.view.requestMeasure();
  }

  private emptyState(): EditorState {
    return EditorState.create({ extensions: this.extensions });
  }

  private docOf(tab: EditorTab) {
    return tab === this.active ? this.view.state.doc : tab.state.doc;
  }

  private update(tab: EditorTab, spec: TransactionSpec): void {
    if (tab === this.active) this.view.dispatch(spec);
    else tab.state = tab.state.update(spec).state;
  }

  private refreshDirty(tab: EditorTab): void {
    const dirty = !this.docOf(tab).eq(tab.saved);
    if (dirty === tab.dirty) return;
    tab.dirty = dirty;
    this.paintTabs();
  }

  private warn(tab: EditorTab, text: string | null): void {
    if (tab.warning === text) return;
    tab.warning = text;
    this.paintStatus();
  }

  private say(text: string): void {
    this.notice = text;
    this.paintStatus();
    window.clearTimeout(this.noticeTimer);
    this.noticeTimer = window.setTimeout(() => {
      this.notice = '';
      this.paintStatus();
    }, NOTICE_MS);
  }

  private paint(): void {
    const shown = this.active !== null;
    this.view.dom.style.display = shown ? '' : 'none';
    this.emptyEl.style.display = shown ? 'none' : '';
    this.paintTabs();
    this.paintStatus();
    this.paintPosition();
  }

  private paintTabs(): void {
    const labels = tabLabels(this.tabs.map((t) => t.path));
    let activeButton: HTMLButtonElement | null = null;
    const buttons = this.tabs.map((tab, i) => {
      const button = element('button', tab === this.active ? 'ed-tab active' : 'ed-tab');
      button.tabIndex = -1;
      button.title = tab.path;
      const close = element('span', 'ed-tab-close');
      close.textContent = '\u00d7';
      button.append(`${tab.dirty ? '\u25cf ' : ''}${labels[i]}`, close);
      button.addEventListener('mousedown', (e) => {
        e.preventDefault();
        if (e.button === 1 || close.contains(e.target as Node)) {
          void this.closeTab(tab);
        } else {
          this.activate(tab);
          this.focus();
        }
      });
      if (tab === this.active) activeButton = button;
      return button;
    });
    this.tabsEl.replaceChildren(...buttons);
    (activeButton as HTMLButtonElement | null)?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  private paintStatus(): void {
    const warning = this.notice === '' ? (this.active?.warning ?? null) : null;
    let text = this.notice;
    if (text === '') text = warning ?? (this.active ? shortenPath(toPosixPath(this.active.path), STATUS_PATH_MAX) : '');
    this.statusEl.textContent = text;
    this.statusEl.classList.toggle('warning', warning !== null);
    this.statusEl.title = this.active?.path ?? '';
  }

  private paintPosition(): void {
    const tab = this.active;
    if (!tab) {
      this.positionEl.textContent = '';
      return;
    }
    const head = this.view.state.selection.main.head;
    const line = this.view.state.doc.lineAt(head);
    const parts = [`Ln ${line.number}, Col ${head - line.from + 1}`, tab.eol === '\n' ? 'LF' : 'CRLF'];
    if (tab.language) parts.push(tab.language);
    this.positionEl.textContent = parts.join(' \u00b7 ');
  }
}
