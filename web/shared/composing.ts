// Whether a key belongs to an input method's composition (pinyin, kana) and so is the
// input method's to handle, not a command or a field's Enter or Escape.

/** WebKitGTK reports the keys an input method takes with key code 229, not always marked `isComposing`. */
export function isComposingKey(event: { isComposing?: boolean; keyCode?: number }): boolean {
  return event.isComposing === true || event.keyCode === 229;
}
