import fractions
import os
from typing import Callable, Iterator, Literal, Optional, Sequence, SupportsFloat, SupportsIndex, Tuple, Union

import numpy
import numpy.typing

__version__: str
DIRECTIONS: Tuple[Literal["left"], Literal["right"], Literal["down"], Literal["up"]]

_Frame = numpy.typing.NDArray[numpy.uint8]
# The runtime takes a direction in any letter case; these are its usual forms.
_Direction = Literal["left", "right", "down", "up", "Left", "Right", "Down", "Up", "LEFT", "RIGHT", "DOWN", "UP"]
_Order = Literal["rgb", "bgr", "RGB", "BGR"]
_Colour = Union[str, Tuple[SupportsIndex, SupportsIndex, SupportsIndex]]
_Region = Tuple[SupportsIndex, SupportsIndex, SupportsIndex, SupportsIndex]
_Bool = Union[bool, numpy.bool_]

def roll(
    first: numpy.typing.ArrayLike,
    second: numpy.typing.ArrayLike,
    progress: SupportsFloat,
    *,
    direction: _Direction = "left",
    reverse: _Bool = False,
    colour: _Colour = "white",
    region: Optional[_Region] = None,
    order: _Order = "rgb",
    out: Optional[_Frame] = None,
) -> _Frame:
    """The frame of the roll transition from `first` to `second` at `progress`."""

class Frames(Iterator[_Frame]):
    def __iter__(self) -> "Frames": ...
    def __next__(self) -> _Frame: ...
    def __len__(self) -> int: ...

def frames(
    first: numpy.typing.ArrayLike,
    second: numpy.typing.ArrayLike,
    count: SupportsIndex,
    *,
    direction: _Direction = "left",
    reverse: _Bool = False,
    colour: _Colour = "white",
    region: Optional[_Region] = None,
    order: _Order = "rgb",
    out: Optional[_Frame] = None,
) -> Frames:
    """The `count` frames of a transition, progress i / (count - 1)."""

class RenderError(RuntimeError):
    status: int
    def __init__(self, message: str, status: int = ...) -> None: ...

_FileName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_OptionValue = Union[None, bool, numpy.bool_, str, "os.PathLike[str]", SupportsIndex, float, fractions.Fraction,
                    Tuple[SupportsIndex, ...], Sequence[Union[SupportsIndex, float, str]]]

def render(
    inputs: Sequence[_FileName],
    output: _FileName,
    *,
    progress: Optional[Callable[[int, int], object]] = None,
    **options: _OptionValue,
) -> None:
    """rollfx's job, as `rollfx render -o OUTPUT INPUT...`, from Python."""
