// The ZNX checks over a document's text: the frontmatter rules, the local
// targets of embeds, images and links, and what the panel shows for a list
// of issues. Pure: no DOM, no editor, no native channel.
import { findFrontmatterBlock, indexFrontmatterKeys, stripQuotes } from './frontmatter_model.js';

export const ZNX_MESSAGES = Object.freeze({
  unclosed: 'frontmatter 未闭合：缺少结束的 ---',
  noType: '缺少必填字段 type（ZNX 唯一必填项）',
  emptyType: 'type 不能为空',
  tagsForm: 'tags 建议用列表，如 [标签1, 标签2] 或多行 - 项',
  timestamp: 'timestamp 不是可识别的日期格式',
});

// ---- dates -------------------------------------------------------------------
// The engines' own date parsers disagree with each other, so the check
// recognises its forms itself: the ISO 8601 forms, the same dates with a space
// before the time, dates with slashes and dates with an English month name.

const ISO_DATE = /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?(?:T(\d{2}:\d{2}(?::\d{2}(?:\.\d{3})?)?)(Z|[+-]\d{2}:\d{2})?)?$/;
const SPACED_DATE = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}:\d{2}(?::\d{2})?)$/;
const SLASH_DATE = /^(\d{4})\/(\d{1,2})\/(\d{1,2})(?: (\d{1,2}:\d{2}(?::\d{2})?))?$/;
const MONTH_DAY_YEAR = /^([A-Za-z]+)\.? (\d{1,2}),? (\d{4})(?: (\d{1,2}:\d{2}(?::\d{2})?))?$/;
const DAY_MONTH_YEAR = /^(\d{1,2}) ([A-Za-z]+)\.?,? (\d{4})(?: (\d{1,2}:\d{2}(?::\d{2})?))?$/;

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const MONTH_NAMES = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];

/** 1 to 12 for an English month name or its three-letter short form (also "sept"), else 0. */
function monthNumber(name) {
  const n = name.toLowerCase();
  if (n === 'sept') return 9;
  const i = n.length === 3 ? MONTHS.indexOf(n) : MONTH_NAMES.indexOf(n);
  return i + 1;
}

function daysInMonth(year, month) {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function validDate(year, month, day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

function validTime(time) {
  if (time === undefined) return true;
  const [h, m, s = '0'] = time.split(':');
  return Number(h) <= 23 && Number(m) <= 59 && parseFloat(s) < 60;
}

function validOffset(offset) {
  if (!offset || offset === 'Z') return true;
  return Number(offset.slice(1, 3)) <= 23 && Number(offset.slice(4, 6)) <= 59;
}

/** The text (already trimmed) is a date in one of the forms the check knows. */
export function isZnxDate(text) {
  let m = ISO_DATE.exec(text);
  if (m) {
    const [, y, mo = '01', d = '01', time, offset] = m;
    return validDate(Number(y), Number(mo), Number(d)) && validTime(time) && validOffset(offset);
  }
  m = SPACED_DATE.exec(text) ?? SLASH_DATE.exec(text);
  if (m) return validDate(Number(m[1]), Number(m[2]), Number(m[3])) && validTime(m[4]);
  m = MONTH_DAY_YEAR.exec(text);
  if (m) return validDate(Number(m[3]), monthNumber(m[1]), Number(m[2])) && validTime(m[4]);
  m = DAY_MONTH_YEAR.exec(text);
  if (m) return validDate(Number(m[3]), monthNumber(m[2]), Number(m[1])) && validTime(m[4]);
  return false;
}

// ---- the frontmatter rules -----------------------------------------------------

const issue = (severity, line, message) => ({ severity, line, message });

/** The issues of the frontmatter rules, in rule order (at most three). */
export function checkZnx(text, lines = text.split('\n')) {
  const block = findFrontmatterBlock(lines);
  if (!block) return lines.length && lines[0].trim() === '---' ? [issue('error', 1, ZNX_MESSAGES.unclosed)] : [];
  const keys = indexFrontmatterKeys(block.body, block.startLine + 1);
  const issues = [];
  const type = keys.get('type');
  if (!type) issues.push(issue('error', 1, ZNX_MESSAGES.noType));
  else if (stripQuotes(type.value) === '') issues.push(issue('error', type.line, ZNX_MESSAGES.emptyType));
  const tags = keys.get('tags');
  if (tags && tags.value && !/^\[.*\]$/s.test(tags.value)) issues.push(issue('warn', tags.line, ZNX_MESSAGES.tagsForm));
  const ts = keys.get('timestamp');
  if (ts && ts.value && !isZnxDate(stripQuotes(ts.value))) issues.push(issue('warn', ts.line, ZNX_MESSAGES.timestamp));
  return issues;
}

// ---- local targets -------------------------------------------------------------

/** A line that opens or closes fenced code. */
export const FENCE_LINE = /^\s*(?:```|~~~)/;
const CODE_SPAN = /`[^`]*`/g;
const EMBED = /!\[\[([^\]\n]+?)\]\]/g;
/**
 * A link's or image's destination after its "(": in angle brackets, where it
 * may hold spaces ("<my pic.png>"), else a run without spaces; the one of its
 * two groups that took part holds it.
 */
export const LINK_DESTINATION = String.raw`\s*(?:<([^<>\n]+)>|<?([^)\s>]+)>?)`;
const LINK = new RegExp(String.raw`(!?)\[[^\]]*\]\(${LINK_DESTINATION}(?:\s[^)]*)?\)`, 'g');
/** A destination that names no local file. */
export const NOT_LOCAL = /^(?:https?:|mailto:|tel:|data:|#)/i;

/** A target without its "#fragment", trimmed. */
export const beforeFragment = (text) => {
  const i = text.indexOf('#');
  return (i < 0 ? text : text.slice(0, i)).trim();
};

/**
 * The local targets written in the text: embeds, images and links, line by
 * line, a line's embeds before its images and links; the frontmatter block,
 * fenced code and inline code are passed over. Duplicates stay.
 */
export function extractLinkRefs(text, lines = text.split('\n')) {
  const refs = [];
  const block = findFrontmatterBlock(lines);
  let inFence = false;
  for (let i = block ? block.endLine : 0; i < lines.length; i++) {
    const raw = lines[i];
    if (FENCE_LINE.test(raw)) {
      inFence = !inFence;
      continue;
    }
    // Most lines hold none of the three: skip them before any regex runs.
    if (inFence || !raw.includes('[')) continue;
    const line = raw.includes('`') ? raw.replace(CODE_SPAN, '') : raw;
    const n = i + 1;
    for (const m of line.matchAll(EMBED)) {
      const target = beforeFragment(m[1]);
      if (target) refs.push({ line: n, target, kind: 'embed' });
    }
    for (const m of line.matchAll(LINK)) {
      const dest = (m[2] ?? m[3]).trim();
      if (NOT_LOCAL.test(dest)) continue;
      const target = beforeFragment(dest);
      if (target) refs.push({ line: n, target, kind: m[1] ? 'image' : 'link' });
    }
  }
  return refs;
}

const KIND_LABEL = Object.freeze({ embed: '嵌入', image: '图片', link: '链接' });

/**
 * Issues for the refs whose target does not exist, in ref order. `answers`
 * is the answer of `paths_exist` for the refs' resolved paths, one per ref;
 * only a plain false counts as missing.
 */
export function missingTargetIssues(refs, answers) {
  if (!Array.isArray(answers)) return [];
  const issues = [];
  refs.forEach((ref, i) => {
    if (answers[i] !== false) return;
    issues.push(issue(ref.kind === 'embed' ? 'error' : 'warn', ref.line, `${KIND_LABEL[ref.kind]}目标不存在：${ref.target}`));
  });
  return issues;
}

// ---- what the panel shows ------------------------------------------------------

/** By line, an error before a warning on the same line, otherwise in the order given. */
export function sortZnxIssues(issues) {
  const rank = (i) => (i.severity === 'error' ? 0 : 1);
  return [...issues].sort((a, b) => a.line - b.line || rank(a) - rank(b));
}

/**
 * What the panel draws for a check's result: `mode` "intro" (an ordinary
 * document without issues), "ok" or "rows", the summary's text and class,
 * and the sorted rows.
 */
export function znxPanelView(issues, hasFrontmatter) {
  if (!hasFrontmatter && !issues.length) {
    return { mode: 'intro', summaryText: '未启用 ZNX', summaryClass: 'znx-summary neutral', rows: [] };
  }
  const errors = issues.filter((i) => i.severity === 'error').length;
  const warnings = issues.length - errors;
  const summaryText = issues.length ? `${errors} 个错误 · ${warnings} 个提醒` : '符合 ZNX';
  const summaryClass = `znx-summary ${errors ? 'has-err' : warnings ? 'has-warn' : 'ok'}`;
  return { mode: issues.length ? 'rows' : 'ok', summaryText, summaryClass, rows: sortZnxIssues(issues) };
}

/** The title of an issue row. */
export const jumpTitle = (line) => `跳到第 ${line} 行`;
