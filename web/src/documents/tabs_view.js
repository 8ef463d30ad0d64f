// The tab bar `#tabbar`, drawn from the tab store. Its presses reach the
// handlers that start-up gives `wireTabBar`.
import { SHORTCUT_PREFIX, fileName } from '../core/paths.js';
import { tabStore } from './tab_store.js';

const UNTITLED = '未命名';
const SVG_NS = 'http://www.w3.org/2000/svg';

/** The name a tab shows for a path. */
export function displayName(path) {
  return path ? fileName(path) : UNTITLED;
}

function closeIcon() {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'tab-x');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', 'M4.5 4.5l7 7M11.5 4.5l-7 7');
  svg.append(path);
  return svg;
}

/** Rebuilds `#tabbar` from the store. */
export function renderTabBar() {
  const bar = document.getElementById('tabbar');
  if (!bar) return;
  const items = [];
  for (const rec of tabStore.tabs) {
    const active = rec.id === tabStore.activeId;
    const tab = document.createElement('div');
    tab.className = 'tab' + (active ? ' active' : '') + (rec.dirty ? ' dirty' : '');
    tab.dataset.tabId = String(rec.id);
    tab.title = rec.path ?? UNTITLED;
    const name = document.createElement('span');
    name.className = 'tab-name';
    name.textContent = displayName(rec.path);
    const close = document.createElement('button');
    close.className = 'tab-close';
    close.title = '关闭';
    close.append(closeIcon());
    tab.append(name, close);
    items.push(tab);
  }
  const add = document.createElement('button');
  add.id = 'tab-add';
  add.title = `新建标签 (${SHORTCUT_PREFIX}N)`;
  add.textContent = '+';
  add.dataset.command = 'new';
  items.push(add);
  bar.replaceChildren(...items);
  scrollActiveTabIntoView(bar, add);
}

// The bar scrolls so that the active tab is whole in view, beside the "+"
// that stays at the bar's right edge.
function scrollActiveTabIntoView(bar, add) {
  const tab = bar.querySelector('.tab.active');
  if (!tab) return;
  const box = bar.getBoundingClientRect();
  const r = tab.getBoundingClientRect();
  const right = box.right - add.getBoundingClientRect().width;
  if (r.left < box.left) bar.scrollLeft -= box.left - r.left;
  else if (r.right > right) bar.scrollLeft += Math.min(r.right - right, r.left - box.left);
}

// Pixels per line and per page of a wheel event's delta.
const WHEEL_LINE_PX = 40;

/** The vertical wheel over the tab bar scrolls it sideways. */
function scrollBarByWheel(bar, e) {
  if (e.ctrlKey || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
  const unit = e.deltaMode === 1 ? WHEEL_LINE_PX : e.deltaMode === 2 ? bar.clientWidth : 1;
  e.preventDefault();
  bar.scrollLeft += e.deltaY * unit;
}

function tabIdAt(target) {
  const tab = target instanceof Element ? target.closest('#tabbar .tab') : null;
  return tab ? Number(tab.dataset.tabId) : null;
}

/** One listener for the bar: a click selects a tab, its × or a middle click closes it. */
export function wireTabBar({ select, close }) {
  const bar = document.getElementById('tabbar');
  bar.addEventListener('click', (e) => {
    const id = tabIdAt(e.target);
    if (id === null) return;
    if (e.target.closest('.tab-close')) close(id);
    else select(id);
  });
  bar.addEventListener('wheel', (e) => scrollBarByWheel(bar, e), { passive: false });
  bar.addEventListener('auxclick', (e) => {
    const id = tabIdAt(e.target);
    if (id === null || e.button !== 1) return;
    e.preventDefault();
    close(id);
  });
}
