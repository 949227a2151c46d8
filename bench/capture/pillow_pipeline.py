"""The capture pipeline done with Pillow, for comparison with capture_bench on the same PNGs:
Base64 text of the screenshot -> decoded PNG -> picture of each type -> stored bytes.
Prints one JSON object: {"<type>/<name>": fastest milliseconds}.

usage: pillow_pipeline.py REPS SCREENSHOT.png...
"""
import base64
import io
import json
import os
import sys
import time

from PIL import Image

store = {}


def pipeline(b64, kind):
    data = base64.b64decode(b64)
    if kind == "png":
        Image.open(io.BytesIO(data)).size  # header only, as the proxy does
        store["/img/bench"] = data
        return
    im = Image.open(io.BytesIO(data)).convert("RGB")
    out = io.BytesIO()
    if kind == "zif":  # the web-safe cube, no dithering
        im.convert("P", palette=Image.Palette.WEB, dither=Image.Dither.NONE).save(out, "GIF")
    elif kind == "gif":  # median cut, 256 colours, no dithering
        im.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(out, "GIF")
    else:
        im.save(out, "JPEG", quality=75)
    store["/img/bench"] = out.getvalue()


def main():
    reps = int(sys.argv[1])
    result = {}
    for path in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(path))[0]
        b64 = base64.b64encode(open(path, "rb").read())
        for kind in ("zif", "gif", "jpg", "png"):
            pipeline(b64, kind)  # warm-up
            times = []
            for _ in range(reps):
                t = time.perf_counter()
                pipeline(b64, kind)
                times.append((time.perf_counter() - t) * 1000)
            result[f"{kind}/{name}"] = min(times)
    json.dump(result, sys.stdout)


main()
