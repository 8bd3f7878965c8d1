"""The GIL released during every call, and a context refused to a second thread."""

import threading
import time

import pytest

import tesserine
from conftest import large_text

TEXT = large_text(24 << 20)


@pytest.fixture(scope="module")
def container():
    return tesserine.compress(TEXT, threads=0)


def in_progress(out: bytearray) -> bool:
    """True while a one-thread restore into `out` (zeros before) is under way: it writes the text
    from its start to its end, and the text holds no zero byte."""
    return out[0] != 0 and out[-1] == 0


def four_restores_seen_at_once(container) -> bool:
    """Restores the container on four threads at once, each on its own thread alone, front to
    back, into a buffer of its own, while this thread watches the four buffers: True if it saw
    all four restores half done at one moment."""
    outs = [bytearray(len(TEXT)) for _ in range(4)]
    decompressors = [tesserine.Decompressor(1) for _ in outs]
    start = threading.Barrier(5)
    errors = []

    def restore(decompressor, out):
        start.wait()
        try:
            decompressor.decompress_into(container, out)
        except BaseException as error:  # reported below, from the test's thread
            errors.append(error)

    threads = [threading.Thread(target=restore, args=pair) for pair in zip(decompressors, outs)]
    for thread in threads:
        thread.start()
    start.wait()
    seen_all_at_once = False
    while any(thread.is_alive() for thread in threads) and not seen_all_at_once:
        seen_all_at_once = all(in_progress(out) for out in outs)
        # The watcher lets go of the GIL between looks, so that a thread
        # waiting for it to start its call needn't wait for a switch.
        time.sleep(0.0001)
    for thread in threads:
        thread.join()
    assert not errors
    assert all(out == TEXT for out in outs)
    return seen_all_at_once


def test_four_restores_run_at_once(container):
    # Had a call held the GIL, no Python code would run until it returned,
    # and the watcher would never see a restore half done. A busy machine
    # may keep one of the four threads waiting for a CPU: a few tries.
    assert any(four_restores_seen_at_once(container) for _ in range(5)), \
        "the four restores never ran at the same time"


def test_a_restore_lets_python_run(container):
    # The same with the one-call function and a parallel context: another
    # thread runs Python code while a call is under way.
    for restore in [lambda: tesserine.decompress(container), lambda: tesserine.decompress(container, threads=0)]:
        done = threading.Event()
        ticks = 0
        worker = threading.Thread(target=lambda: (restore(), done.set()))
        worker.start()
        while not done.is_set():
            ticks += 1
        worker.join()
        assert ticks > 1000


CALLS = {
    "Compressor.compress": (tesserine.Compressor, lambda context, container: context.compress(TEXT)),
    "Decompressor.decompress": (tesserine.Decompressor, lambda context, container: context.decompress(container)),
    "Decompressor.decompress_range": (
        tesserine.Decompressor, lambda context, container: context.decompress_range(container, 0, len(TEXT))),
}


@pytest.mark.parametrize("call", CALLS)
def test_a_context_called_by_two_threads_refuses_one(container, call):
    # Two threads call one context at once: whichever comes second gets
    # RuntimeError at once, and the first one's call completes. The race
    # is tried until the two calls met at least once.
    make, use = CALLS[call]
    refusals = 0
    with make(2) as context:
        for _ in range(20):
            outcomes = []
            started = threading.Event()

            def first():
                started.set()
                try:
                    outcomes.append(use(context, container))
                except RuntimeError as error:
                    outcomes.append(error)

            worker = threading.Thread(target=first)
            worker.start()
            started.wait()
            try:
                outcomes.append(use(context, container))
            except RuntimeError as error:
                outcomes.append(error)
            worker.join()
            refused = [outcome for outcome in outcomes if isinstance(outcome, RuntimeError)]
            assert len(refused) <= 1 and all("another thread" in str(error) for error in refused)
            assert all(outcome in (TEXT, container) for outcome in outcomes if outcome not in refused)
            refusals += len(refused)
            if refusals:
                break
        assert refusals, "the two calls never met"
        assert use(context, container) in (TEXT, container)


def test_closing_a_context_in_use_is_refused(container):
    with tesserine.Decompressor(1) as decompressor:
        out = bytearray(len(TEXT))
        worker = threading.Thread(target=decompressor.decompress_into, args=(container, out))
        worker.start()
        while not in_progress(out) and worker.is_alive():
            pass
        if worker.is_alive():
            with pytest.raises(RuntimeError, match="while another thread"):
                decompressor.close()
        worker.join()
        assert out == TEXT
    assert decompressor.closed
    with pytest.raises(ValueError, match="closed"):
        decompressor.decompress(container)
