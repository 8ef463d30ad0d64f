#!/usr/bin/env python3
"""Writes a Markdown corpus for the folder-search benchmark.

gen_markdown_corpus.py OUT_DIR [MEGABYTES]   (default 200)
gen_markdown_corpus.py OUT_DIR --files N KILOBYTES

Nested folders of .md/.markdown/.txt files, about 70 % plain English and 30 %
mixing Chinese lines in, plus decoys that a search must pass over: dot
folders (.git, .config) and dot files holding the same words, and .js/.html
files. With --files: N files of about KILOBYTES each, every one mixing
Chinese lines in, 100 to a folder. Deterministic: the same arguments give
the same bytes.
"""
import os
import random
import sys

out = sys.argv[1]
uniform = len(sys.argv) > 2 and sys.argv[2] == "--files"
megabytes = int(sys.argv[2]) if len(sys.argv) > 2 and not uniform else 200
rng = random.Random(20240501)

syll = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po", "qu", "an", "el", "or", "is", "um"]
common = ("the of and to in is that for it as with was on be by this are or from at which an have not "
          "but they his her all there can been has more if will one would their so what about out up "
          "file note page text editor folder window search list image link table heading version").split()
words = common * 3 + ["".join(rng.choice(syll) for _ in range(rng.randint(2, 4))) for _ in range(3000)]
hanzi = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研质"
markdown_words = ["Markdown", "markdown", "MARKDOWN", "MarkDown"]
zh_terms = ["文档", "版本", "搜索", "目录"]


def english_line():
    n = rng.randint(4, 18)
    ws = [rng.choice(words) for _ in range(n)]
    if rng.random() < 0.02:
        ws[rng.randrange(n)] = rng.choice(markdown_words)
    if rng.random() < 0.3:
        ws[0] = ws[0].capitalize()
    line = " ".join(ws)
    r = rng.random()
    if r < 0.05:
        return "# " + line
    if r < 0.15:
        return "- " + line
    if r < 0.2:
        return "    " + line
    return line + "."


def chinese_line():
    n = rng.randint(10, 60)
    s = "".join(rng.choice(hanzi) for _ in range(n))
    if rng.random() < 0.03:
        at = rng.randrange(len(s))
        s = s[:at] + rng.choice(zh_terms) + s[at:]
    if rng.random() < 0.2:
        s += " " + rng.choice(words)
    return s + "。"


def document(size, mixed):
    lines, total = [], 0
    while total < size:
        line = chinese_line() if mixed and rng.random() < 0.4 else english_line()
        if rng.random() < 0.08:
            line = ""
        lines.append(line)
        total += len(line.encode()) + 1
    end = "\r\n" if rng.random() < 0.1 else "\n"
    return end.join(lines) + end


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if uniform:
    count, kilobytes = int(sys.argv[3]), int(sys.argv[4])
    total = 0
    for n in range(count):
        text = document(kilobytes * 1024, True)
        write(os.path.join(out, "f%02d" % (n // 100), "doc%05d.md" % n), text)
        total += len(text.encode())
    print("files=%d bytes=%d" % (count, total))
    sys.exit(0)

budget = megabytes * 1024 * 1024
folders = [""]
for i in range(240):
    parent = rng.choice(folders)
    if parent.count("/") < 4:
        folders.append((parent + "/" if parent else "") + "d%03d" % i)
exts = ["md"] * 8 + ["markdown", "txt", "mdown"]
written = 0
n = 0
while written < budget:
    folder = rng.choice(folders)
    size = int(rng.lognormvariate(9.0, 0.7))
    text = document(size, rng.random() < 0.3)
    name = "note%05d.%s" % (n, rng.choice(exts))
    write(os.path.join(out, folder, name), text)
    written += len(text.encode())
    n += 1
    if n % 50 == 0:  # decoys a search must not read
        decoy = rng.choice([".git/objects", ".config", folder + "/.trash"])
        write(os.path.join(out, decoy, "decoy%05d.md" % n), text)
        write(os.path.join(out, folder, ".draft%05d.md" % n), text)
        write(os.path.join(out, folder, "script%05d.js" % n), text)
print("files=%d bytes=%d folders=%d" % (n, written, len(folders)))
