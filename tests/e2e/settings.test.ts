// The settings window in the real program: opened from the keyboard and by the
// shell's "quillmere settings", closed with Escape; an alias typed into it reaches
// new shells only and survives a restart; a preset and the font size reach the
// page's theme and terminals at once.
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

import { App, Key, freshHome, waitFor } from './harness';
import { focusedId, prefix, typeLine, waitPanes, waitPrompt, waitScreen } from './panePage';

const ALIAS_NAME = 'qmgreet';
const ALIAS_COMMAND = 'echo greeted-by-alias';
// bash lists "alias qmgreet='echo …'", zsh "qmgreet='echo …'".
const LISTED = new RegExp(`^(alias )?${ALIAS_NAME}='${ALIAS_COMMAND}'$`);

const isOpen = (app: App): Promise<boolean> => app.exec<boolean>('return document.querySelector(".qm-overlay .qm-window") !== null');

/** What holds the keyboard focus: the settings navigation button's text, or "pane" for the focused pane's terminal. */
const focusOwner = (app: App): Promise<string> =>
  app.exec<string>(`
    const active = document.activeElement;
    if (window.__qmApp.focusedPane()?.el.contains(active) && active.tagName === 'TEXTAREA') return 'pane';
    return active?.classList.contains('qm-nav-item') ? active.textContent : String(active?.tagName);`);

async function clickInSettings(app: App, selector: string, text: string): Promise<void> {
  await app.exec(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]);
     if (!el) throw new Error('no ' + arguments[0] + ' ' + arguments[1]);
     el.click();`,
    selector,
    text,
  );
}

/** Puts the keyboard focus into a field of the open window and types into it with real keys. */
async function typeInto(app: App, selectorFn: string, text: string): Promise<void> {
  await app.exec(`const el = (${selectorFn})(); el.focus(); el.value = '';`);
  await app.type(text);
}

describe('the settings window', () => {
  const home = freshHome();
  let app: App;
  let first: string;
  beforeAll(async () => {
    app = await App.start({ home });
    [first] = await waitPanes(app, 1);
    await waitPrompt(app, first, 30_000);
  });
  afterAll(async () => {
    await app?.quit();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });

  test('Ctrl+A , opens it on Keybindings with the focus there; Escape closes it and the pane has the keyboard again', async () => {
    expect(await focusOwner(app)).toBe('pane');
    await prefix(app, ',');
    await waitFor('the settings window', async () => ((await isOpen(app)) ? true : undefined));
    expect(await app.exec('return document.querySelector(".qm-section.active .qm-subhead").textContent')).toBe('After prefix');
    expect(await focusOwner(app)).toBe('⌨   Keybindings');
    // Drawn as a framed window on the overlay.
    expect(
      await app.exec(`
        const s = getComputedStyle(document.querySelector('.qm-window'));
        return [s.display, s.borderRadius, getComputedStyle(document.querySelector('.qm-section:not(.active)')).display];`),
    ).toEqual(['flex', '10px', 'none']);
    await app.chord(Key.Escape);
    await waitFor('the window to close', async () => ((await isOpen(app)) ? undefined : true));
    expect(await focusOwner(app)).toBe('pane');
  });

  test('the stylesheet: the palette holds inside the overlay only; later rules win where the order says', async () => {
    await app.exec('window.__qmApp.settingsWindow.open("banner")');
    const look = await app.exec<string[]>(`
      const outside = document.createElement('div');
      outside.style.background = 'var(--qm-bg, transparent)';
      document.body.append(outside);
      const inside = document.createElement('div');
      inside.style.background = 'var(--qm-bg, transparent)';
      document.querySelector('.qm-window').append(inside);
      const ghost = [...document.querySelectorAll('.qm-btn')].find((b) => b.textContent === 'Clear');
      window.__qmApp.settingsWindow.show('info');
      const look = [
        getComputedStyle(outside).backgroundColor,
        getComputedStyle(inside).backgroundColor,
        getComputedStyle(ghost).backgroundColor,
        // Unrendered, so the width is the one the rules give, not what the flex row left it.
        (() => {
          const probe = document.querySelector('.qm-seg-count').cloneNode();
          probe.style.display = 'none';
          document.querySelector('.qm-choice').append(probe);
          return getComputedStyle(probe).width;
        })(),
      ];
      outside.remove();
      return look;`);
    expect(look).toEqual(['rgba(0, 0, 0, 0)', 'rgb(17, 22, 26)', 'rgba(0, 0, 0, 0)', '64px']);
    await app.chord(Key.Escape);
    await waitFor('the window to close', async () => ((await isOpen(app)) ? undefined : true));
  });

  test('"quillmere settings" in a pane opens it', async () => {
    await typeLine(app, 'quillmere settings');
    await waitFor('the settings window', async () => ((await isOpen(app)) ? true : undefined));
    await app.chord(Key.Escape);
    await waitFor('the window to close', async () => ((await isOpen(app)) ? undefined : true));
  });

  test('"Midnight" sets the page background at once; font size 20 shrinks the pane\'s columns at once', async () => {
    const colsBefore = await app.exec<number>('return window.__qmApp.focusedPane().term.cols');
    await prefix(app, ',');
    await waitFor('the settings window', async () => ((await isOpen(app)) ? true : undefined));
    await clickInSettings(app, '.qm-nav-item', '◐   Display');
    await clickInSettings(app, '.qm-chip', 'Midnight');
    expect(await app.exec('return document.documentElement.style.getPropertyValue("--bg").trim()')).toBe('#0b0f1a');

    await typeInto(app, `() => document.querySelector('.qm-section.active .qm-num')`, '20');
    const colsAfter = await waitFor('fewer columns', async () => {
      const cols = await app.exec<number>('return window.__qmApp.focusedPane().term.cols');
      return cols < colsBefore ? cols : undefined;
    });
    expect(colsAfter).toBeLessThan(colsBefore);
    await app.chord(Key.Escape);
    await waitFor('the window to close', async () => ((await isOpen(app)) ? undefined : true));
  });

  test('an alias added there exists in a newly split pane, not in the one already open', async () => {
    await prefix(app, ',');
    await waitFor('the settings window', async () => ((await isOpen(app)) ? true : undefined));
    await clickInSettings(app, '.qm-nav-item', '⤳   Aliases');
    await clickInSettings(app, '.qm-btn', '+  Add alias');
    await typeInto(app, `() => document.querySelector('.qm-alias-name')`, `${ALIAS_NAME}!`);
    await typeInto(app, `() => document.querySelector('.qm-alias-cmd')`, ALIAS_COMMAND);
    expect(await app.exec('return document.querySelector(".qm-alias-name").value')).toBe(ALIAS_NAME);
    await app.chord(Key.Escape);
    await waitFor('the window to close', async () => ((await isOpen(app)) ? undefined : true));

    await prefix(app, '\\');
    const [, second] = await waitPanes(app, 2);
    await waitPrompt(app, second, 30_000);
    expect(await focusedId(app)).toBe(second);
    await typeLine(app, 'alias; echo listed-$((6 * 7))');
    await waitScreen(app, second, LISTED);

    await app.exec('window.__qmApp.panes.get(arguments[0]).focus()', first);
    await typeLine(app, 'alias; echo listed-$((6 * 7))');
    await waitScreen(app, first, /^listed-42$/);
    expect((await app.exec<string[]>(
      `const b = window.__qmApp.panes.get(arguments[0]).term.buffer.active;
       const out = []; for (let i = 0; i < b.length; i++) out.push(b.getLine(i).translateToString(true)); return out;`,
      first,
    )).some((line) => LISTED.test(line))).toBe(false);
  });

  test('the alias survives a restart with the same home', async () => {
    await app.quit({ keepHome: true });
    app = await App.start({ home });
    [first] = await waitPanes(app, 1);
    await waitPrompt(app, first, 30_000);
    await typeLine(app, ALIAS_NAME);
    await waitScreen(app, first, /^greeted-by-alias$/);
    // The display edits were kept as well.
    expect(await app.exec('return document.documentElement.style.getPropertyValue("--bg").trim()')).toBe('#0b0f1a');
  });
});
