"""rollfx's functions as Python functions around the extensions, so that
they pickle by name (multiprocessing, concurrent.futures) and Python itself
names an unknown keyword or a missing argument."""
import numbers
import operator
import os

from . import _rollfx  # type: ignore[attr-defined]  # the extension, whose types the package stub gives

__all__ = ["RenderError", "frames", "render", "roll"]


def _text(doc):
    """An extension's docstring without the signature lines before "--"."""
    head, sep, rest = doc.partition("\n--\n\n")
    return rest if sep else doc


def roll(first, second, progress, *, direction="left", reverse=False, colour="white", region=None, order="rgb",
         out=None):
    return _rollfx.roll(first, second, progress, direction=direction, reverse=reverse, colour=colour,
                        region=region, order=order, out=out)


def frames(first, second, count, *, direction="left", reverse=False, colour="white", region=None, order="rgb",
           out=None):
    return _rollfx.frames(first, second, count, direction=direction, reverse=reverse, colour=colour, region=region,
                          order=order, out=out)


roll.__doc__ = _text(_rollfx.roll.__doc__)
frames.__doc__ = _text(_rollfx.frames.__doc__)


class RenderError(RuntimeError):
    """rollfx could not do the job: an input it cannot read, a clip too
    short, an output it cannot write... The message is rollfx's own, naming
    the file; `status` is the exit status rollfx would have given."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


_OPTIONS = None
_COLOUR_OPTIONS = ("colour", "color", "background")


def _options():
    """{keyword: (the option, whether it takes a value)} for every long
    option of `rollfx render` but --output, read from rollfx itself."""
    global _OPTIONS
    if _OPTIONS is None:
        from . import _render
        _OPTIONS = {name.replace("-", "_"): ("--" + name, takes) for name, takes in _render.options()
                    if name != "output"}
    return _OPTIONS


def _path(value, name):
    if isinstance(value, bytes):
        return os.fsdecode(value)
    try:
        return os.fspath(value)
    except TypeError:
        raise TypeError(f"{name}: expected a file name (str or os.PathLike), got {type(value).__name__}") from None


def _is_int(value):
    return not isinstance(value, bool) and type(value).__name__ != "bool_" and hasattr(value, "__index__")


def _value(keyword, value):
    """A keyword's value as rollfx's option takes it."""
    if isinstance(value, bool) or type(value).__name__ == "bool_":
        raise TypeError(f"{keyword}: expected a value, got {value!r} (a flag takes True or False, this option a value)")
    if isinstance(value, (str, os.PathLike)):
        return os.fspath(value)
    if _is_int(value):
        return str(operator.index(value))
    if isinstance(value, numbers.Rational) and not isinstance(value, numbers.Integral):
        return f"{value.numerator}/{value.denominator}"
    if isinstance(value, numbers.Real):
        return repr(float(value))
    if isinstance(value, (tuple, list)):
        if keyword in _COLOUR_OPTIONS:
            if len(value) != 3 or not all(_is_int(v) and 0 <= operator.index(v) <= 255 for v in value):
                raise ValueError(f"{keyword}: expected (r, g, b) of 0 to 255, got {value!r}")
            return "#" + "".join(f"{operator.index(v):02x}" for v in value)
        parts = [_value(keyword, v) for v in value]
        return ("x" if keyword == "size" else ",").join(parts)
    raise TypeError(f"{keyword}: expected a str, a number or a tuple, got {type(value).__name__}")


def _arguments(inputs, output, options):
    """rollfx's command line for render()'s arguments."""
    if isinstance(inputs, (str, bytes, os.PathLike)) or not hasattr(inputs, "__iter__"):
        raise TypeError(f"inputs: expected a list of files, got {type(inputs).__name__}")
    files = [_path(f, f"inputs[{i}]") for i, f in enumerate(inputs)]
    if len(files) < 2:
        raise ValueError(f"inputs: a roll needs 2 or more files, got {len(files)}")
    table = _options()
    args = ["rollfx", "render", "--output=" + _path(output, "output")]
    options.setdefault("quiet", True)
    if "module" not in options:
        options["module"] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Roll.so")
    for keyword, value in options.items():
        if keyword not in table:
            raise TypeError(f"render() got an unexpected keyword argument {keyword!r}")
        option, takes_value = table[keyword]
        if value is None:
            continue
        if takes_value:
            args.append(option + "=" + _value(keyword, value))
        elif isinstance(value, bool) or type(value).__name__ == "bool_":
            if value:
                args.append(option)
        else:
            raise TypeError(f"{keyword}: a flag, expected True or False, got {type(value).__name__}")
    return args + ["--"] + files


def _usage_message(text):
    """rollfx's usage error as a ValueError's message: "keyword: what"."""
    lines = [line.strip() for line in text.splitlines()]
    lines = [line[len("rollfx: "):] if line.startswith("rollfx: ") else line for line in lines
             if line and not line.startswith("Run with --help")]
    message = "; ".join(lines) or "rollfx refused the options"
    for keyword, (option, _) in sorted(_options().items(), key=lambda o: -len(o[1][0])):
        if message.startswith(option) and message[len(option):len(option) + 1] in (" ", ":", "="):
            return keyword + ": " + message[len(option):].lstrip(" :=")
    return message


def render(inputs, output, *, progress=None, **options):
    """Renders rollfx's job, as `rollfx render -o OUTPUT INPUT...` does, from
    Python: the same reading of the inputs (pictures and clips, fitted,
    rotated, their colours and HDR kept), the same roll, sound and its
    sync, and every output format.

    inputs
        The pictures or clips, in order: a list of file names (str, bytes or
        os.PathLike), 2 or more.
    output
        The output file; its name chooses the format, as for rollfx.
    progress
        None, or a function called as progress(done, total) with the frames
        done, on the calling thread, while the job runs.
    options
        rollfx render's options as keywords, dashes written as underscores:
        direction="up" is --direction up, pix_fmt="yuv444p" is --pix-fmt
        yuv444p, overwrite=True is --overwrite (False or None: left out).
        Numbers, NumPy numbers and Fractions are written out; a tuple is
        joined by commas (region=(x, y, w, h)), size=(w, h) is WxH, and a
        colour may be (r, g, b). quiet is True unless given (no progress bar
        on standard error). See `rollfx render --help` for every option.

    Returns None once the output is written.
    Raises TypeError for an unknown keyword or a value of the wrong type,
    ValueError (naming the keyword) for a value rollfx refuses, RenderError
    (rollfx's message, naming the file) when the job fails, and
    KeyboardInterrupt when interrupted: the job then stops at its next frame
    and removes what it had begun to write. The interpreter's lock is
    released while the job runs.

    >>> rollfx.render(["a.mp4", "b.mp4"], "joined.mp4", duration=1.5, direction="up")
    """
    from . import _render
    if progress is not None and not callable(progress):
        raise TypeError(f"progress: expected a function of (done, total), got {type(progress).__name__}")
    args = _arguments(inputs, output, dict(options))
    status, errors = _render.run(args, progress)
    if status == 0:
        return None
    if status == 2:
        raise ValueError(_usage_message(errors))
    message = "; ".join(line.strip()[len("rollfx: "):] if line.strip().startswith("rollfx: ") else line.strip()
                        for line in errors.splitlines() if line.strip())
    message = message.replace("(use -y to overwrite)", "(use overwrite=True to overwrite)")
    raise RenderError(message or f"rollfx stopped with status {status}", status)
