// Chinese, Japanese and Korean writing in the exports: whether a text holds
// any, and the language and faces an export declares for it. Pure.

/** The East Asian language the exports declare (the program writes Chinese). */
export const EAST_ASIAN_LANG = 'zh-CN';
/** The CJK faces of the fonts the program installs with it, as LaTeX's main, sans and mono faces. */
export const CJK_FACES = Object.freeze({ mainfont: 'Noto Serif CJK SC', sansfont: 'Noto Sans CJK SC', monofont: 'Noto Sans Mono CJK SC' });
export const CJK_SANS = CJK_FACES.sansfont;

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\u3000-\u303f\uff00-\uffef]/u;

/** Whether a text holds CJK characters (ideographs, kana, hangul, CJK and full-width punctuation). */
export const holdsCjk = (text) => CJK.test(String(text ?? ''));
