#!/usr/bin/python3
"""Writes a lengthened copy of a language file, the stand-in for a translation.

    longtext.py <language file> <out file>

Every text and attribute value of the language file comes out about 40%
longer and in Cyrillic letters, as a translator's text would: each word of
n Latin letters becomes n Cyrillic letters followed by round(0.4 n) more
(its own first letters again, in lower case), so long words get longer and wrap as real
ones do. Placeholders ("%name%"), escapes ("\\n", "\\t"), entities, digits,
blanks and punctuation stay as they are, and so does the bonus word, which
is drawn from letter pictures. The file is written in windows-1251 and
declares it; the layout check holds the screens to the same rules with it
as with the English. Every run gives the same bytes.
"""
import re
import sys

# Each Latin letter's Cyrillic stand-in (the lower case; the upper case
# follows it).
LETTERS = dict(zip("abcdefghijklmnopqrstuvwxyz", "абцдефгхийклмнопярстувшжыз"))
LETTERS.update({k.upper(): v.upper() for k, v in LETTERS.items()})

# Keys of the language file left as they are (element paths, attribute
# names after "/@").
KEPT = {"menu/bonus_word"}

GROWTH = 0.4

TOKEN = re.compile(r"%[A-Za-z_]+%|\\[nt]|&#?\w+;|[A-Za-z]+|[^A-Za-z%\\&]+|.", re.S)
TAG = re.compile(r"<(/?)([^\s/>?!]+)((?:\s+[^\s=]+\s*=\s*\"[^\"]*\")*)\s*(/?)>")
ATTRIBUTE = re.compile(r"([^\s=]+)(\s*=\s*\")([^\"]*)(\")")


def longer_word(word):
    extra = int(GROWTH * len(word) + 0.5)
    return "".join(LETTERS[c] for c in word + word[:extra].lower())


def lengthen(text):
    out = []
    for token in TOKEN.findall(text):
        out.append(longer_word(token) if token.isascii() and token.isalpha() else token)
    return "".join(out)


def convert(source):
    """The lengthened file's text for the language file's text."""
    out = []
    path = []
    pos = 0
    declaration = re.match(r"<\?xml[^>]*\?>", source)
    if declaration:
        out.append('<?xml version="1.0" encoding="windows-1251"?>')
        pos = declaration.end()
    while pos < len(source):
        if source.startswith("<!--", pos):
            end = source.index("-->", pos) + 3
            out.append(source[pos:end])
            pos = end
            continue
        tag = TAG.match(source, pos)
        if tag:
            closing, name, attributes, empty = tag.groups()
            if closing:
                path.pop()
                out.append(tag.group(0))
            else:
                node = "/".join(path + [name])

                def value(m):
                    keep = node + "/@" + m.group(1) in KEPT
                    return m.group(1) + m.group(2) + (m.group(3) if keep else lengthen(m.group(3))) + m.group(4)

                out.append("<" + name + ATTRIBUTE.sub(value, attributes) + ("/" if empty else "") + ">")
                if not empty:
                    path.append(name)
            pos = tag.end()
            continue
        if source[pos] == "<":
            raise SystemExit("longtext: cannot read the markup at byte %d" % pos)
        end = source.find("<", pos)
        end = len(source) if end < 0 else end
        text = source[pos:end]
        out.append(text if "/".join(path) in KEPT or not text.strip() else lengthen(text))
        pos = end
    if path:
        raise SystemExit("longtext: the element %s is not closed" % "/".join(path))
    return "".join(out)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    with open(argv[1], "rb") as f:
        source = f.read().decode("cp1251")
    text = convert(source)
    with open(argv[2], "wb") as f:
        f.write(text.encode("cp1251"))


if __name__ == "__main__":
    main(sys.argv)
