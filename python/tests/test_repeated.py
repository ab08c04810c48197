"""Called thousands of times, the calls neither crash nor leak: the heap
the module allocates from is the same after the last call as after the
first few. Under the sanitizers (make test's second run) the count is
AddressSanitizer's own of every allocation; otherwise glibc's of the bytes
in use in its main arena (the calling thread's: the module's own
allocations, where a leak would be)."""

import ctypes
import os

import numpy as np
import pytest

import mbfit
from conftest import EXAMPLES, SANITIZED

FITS = int(os.environ.get("MBFIT_REPEATS", "3000"))


class _MallInfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_bytes():
    """The bytes allocated and not freed, and by whom they are counted."""
    try:
        count = ctypes.CDLL(None).__sanitizer_get_current_allocated_bytes
        count.restype = ctypes.c_size_t
        return count(), "sanitizer"
    except AttributeError:
        info = ctypes.CDLL(None).mallinfo2
        info.restype = _MallInfo2
        m = info()
        return m.uordblks + m.hblkhd, "glibc"


def small_run(seed):
    rng = np.random.default_rng(seed)
    z = np.linspace(1000, 1600, 8)
    values = 0.006 * (z[:, None] - 1300) + rng.normal(0, 0.5, 6)[None, :] + rng.normal(0, 0.2, (8, 6))
    return mbfit.Run.from_arrays(np.zeros(8), np.arange(8.0), z, values, np.ones((8, 6), dtype=int),
                                 np.arange(2001, 2007))


def calls(k, real, bad):
    """One round of every kind of call, a fault among them."""
    run = small_run(k % 7)
    f = mbfit.fit(run, points="altitude" if k % 2 else "free")
    assert len(f.years) == 6 and f.summary["points"] == 8
    if k % 10 == 0:
        assert mbfit.legacy(real).passes > 0
        assert len(mbfit.fit(real, weights="equal").residuals) > 100
    try:
        mbfit.Run({"input1.txt": real.files["input1.txt"], "massbaln": bad})
    except mbfit.InputError:
        pass
    try:
        mbfit.fit(run, weights="no such")
    except ValueError:
        pass


@pytest.mark.skipif(FITS < 100, reason="MBFIT_REPEATS below 100")
def test_thousands_of_calls_hold_no_more_memory():
    real = mbfit.read(EXAMPLES / "langfjordjokelen")
    bad = real.files["massbaln"].replace(b" 1 0 0", b" 1 x 0", 1)
    for k in range(FITS // 10):  # the heap settles: caches, the allocator's pools
        calls(k, real, bad)
    before, kind = heap_bytes()
    for k in range(FITS):
        calls(k, real, bad)
    after, _ = heap_bytes()
    # A leak of 100 bytes a round would show as 300 kB.
    assert after - before < 128 * 1024, f"the heap ({kind}) grew by {after - before} bytes over {FITS} rounds"
    if SANITIZED:
        assert kind == "sanitizer", "the sanitizer's runtime is not loaded"
