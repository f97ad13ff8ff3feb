from typing import Iterator, Literal, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

__version__: str
DIRECTIONS: Tuple[str, str, str, str]

Frame = numpy.typing.NDArray[numpy.uint8]
Colour = Union[str, Tuple[int, int, int], Sequence[int]]
Region = Union[Tuple[int, int, int, int], Sequence[int]]

def roll(
    first: numpy.typing.ArrayLike,
    second: numpy.typing.ArrayLike,
    progress: float,
    *,
    direction: str = "left",
    reverse: bool = False,
    colour: Colour = "white",
    region: Optional[Region] = None,
    order: Literal["rgb", "bgr"] = "rgb",
    out: Optional[Frame] = None,
) -> Frame:
    """The frame of the roll transition from `first` to `second` at `progress`."""

class Frames(Iterator[Frame]):
    def __iter__(self) -> "Frames": ...
    def __next__(self) -> Frame: ...
    def __len__(self) -> int: ...

def frames(
    first: numpy.typing.ArrayLike,
    second: numpy.typing.ArrayLike,
    count: int,
    *,
    direction: str = "left",
    reverse: bool = False,
    colour: Colour = "white",
    region: Optional[Region] = None,
    order: Literal["rgb", "bgr"] = "rgb",
    out: Optional[Frame] = None,
) -> Frames:
    """The `count` frames of a transition, progress i / (count - 1)."""
