"""Prints a Word document as python-docx reads it: one JSON object with the
paragraphs (text, alignment, first run's size, colour and highlight) and
the core title."""
import json
import sys

import docx


def main(path):
    d = docx.Document(path)
    out = []
    for p in d.paragraphs:
        runs = [r for r in p.runs if r.text]
        first = runs[0] if runs else None
        color = None
        if first is not None and first.font.color is not None and first.font.color.type is not None:
            color = str(first.font.color.rgb)
        out.append({
            "text": p.text,
            "right": p.alignment is not None and int(p.alignment) == 2,
            "size": first.font.size.pt if first is not None and first.font.size is not None else None,
            "color": color,
            "yellow": any(r.font.highlight_color is not None for r in runs),
        })
    print(json.dumps({"paragraphs": out, "title": d.core_properties.title}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
