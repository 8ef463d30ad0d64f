// Decisions and texts of the default-handler and disk-access sections, kept
// apart from the page so they can be checked on their own.

/** Whether the start-up prompt may ask about the default handler at all. */
export function defaultPromptWanted({ isWindows, dismissed }) {
  return !isWindows && dismissed !== '1';
}

export const defaultHandlerText = (isDefault) => (isDefault ? '当前：Nibrel ✓' : '当前：不是 Nibrel');

export const diskAccessText = (granted) => (granted ? '当前：已授权 ✓' : '当前：未授权');
