// Languages of the editor, found by file name in CodeMirror's catalogue. Each
// language's package or line-based mode is a separate script that the page loads
// the first time a file needs it.

import { Compartment } from '@codemirror/state';
import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';

import { baseName } from '../model/paths';

/** Holds a tab's language support; empty for plain text. */
export const languageCompartment = new Compartment();
/** Holds a tab's indent unit. */
export const indentCompartment = new Compartment();

/** The catalogue's entry for the file's name (its own pattern, else the extension; case matters), or null. */
export function languageFor(path: string): LanguageDescription | null {
  return LanguageDescription.matchFilename(languages, baseName(path));
}
