// While a handle is dragged, the whole page shows the drag's cursor and selects
// no text, wherever the pointer wanders; the body's own inline styles come back
// when the drag ends.

// Both spellings: WebKit has long known only the prefixed one.
const USER_SELECT = ['user-select', '-webkit-user-select'] as const;

/** Sets the body's drag styles; the returned function restores what was there. */
export function holdBodyForDrag(cursor: string): () => void {
  const body = document.body.style;
  const savedCursor = body.cursor;
  const savedSelect = USER_SELECT.map((p) => body.getPropertyValue(p));
  body.cursor = cursor;
  for (const p of USER_SELECT) body.setProperty(p, 'none');
  return () => {
    body.cursor = savedCursor;
    USER_SELECT.forEach((p, i) => {
      if (savedSelect[i] === '') body.removeProperty(p);
      else body.setProperty(p, savedSelect[i]);
    });
  };
}
