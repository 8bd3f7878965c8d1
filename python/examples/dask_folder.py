"""Compress a folder of texts on a dask.distributed cluster, and restore it.

One task per file; each worker thread keeps one Compressor and one
Decompressor of its own from task to task. Tasks read and write the
files themselves, so only names and sizes cross the network: every
worker must see the folders at the same paths (one machine, or a shared
file system).

    python3 dask_folder.py compress TEXTS CONTAINERS [SCHEDULER]
    python3 dask_folder.py restore CONTAINERS TEXTS [SCHEDULER]

Without a scheduler's address, a LocalCluster of two worker processes
runs the tasks.
"""

import os
import sys
import tempfile
import threading
from pathlib import Path

import tesserine

def _context_of_this_thread(name: str, make):
    """The context `name` of the worker thread the task runs on: made by its first task, used by
    every later one, never by two threads at once. Kept on the thread itself, so that a task
    sent by value (from a script's __main__) carries no state with it."""
    thread = threading.current_thread()
    context = getattr(thread, name, None)
    if context is None:
        context = make()
        setattr(thread, name, context)
    return context


def _compressor() -> tesserine.Compressor:
    return _context_of_this_thread("tesserine_compressor", lambda: tesserine.Compressor(threads=0))


def _decompressor() -> tesserine.Decompressor:
    return _context_of_this_thread("tesserine_decompressor", lambda: tesserine.Decompressor(threads=0))


def _write_whole(path: Path, data: bytes) -> None:
    """Writes `data` to `path` through a private temporary file in the same folder, renamed into
    place once complete: a failed task leaves no partial file under the name."""
    descriptor, temporary = tempfile.mkstemp(dir=path.parent, prefix=".tesserine-", suffix=".tmp")
    try:
        with os.fdopen(descriptor, "wb") as out:
            out.write(data)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def compress_file(source: str, target: str) -> tuple:
    """Task: the container of the text at `source`, written to `target`; (name, text, container
    sizes)."""
    text = Path(source).read_bytes()
    container = _compressor().compress(text)
    _write_whole(Path(target), container)
    return Path(source).name, len(text), len(container)


def restore_file(source: str, target: str) -> tuple:
    """Task: the text of the container at `source`, written to `target`; (name, text size)."""
    text = _decompressor().decompress(Path(source).read_bytes())
    _write_whole(Path(target), text)
    return Path(target).name, len(text)


def _plain_files(folder: Path) -> list:
    """The regular files directly in `folder`, by name, links and folders left out."""
    return sorted(entry for entry in folder.iterdir() if entry.is_file() and not entry.is_symlink())


def compress_folder(client, texts: Path, containers: Path) -> list:
    """Compresses every file of `texts` to NAME.QQ in `containers`, one task per file."""
    containers.mkdir(parents=True, exist_ok=True)
    futures = [client.submit(compress_file, str(path), str(containers / (path.name + ".QQ")), pure=False)
               for path in _plain_files(texts)]
    return client.gather(futures)


def restore_folder(client, containers: Path, texts: Path) -> list:
    """Restores every NAME.QQ of `containers` to NAME in `texts`, one task per file."""
    texts.mkdir(parents=True, exist_ok=True)
    futures = [client.submit(restore_file, str(path), str(texts / path.name[:-3]), pure=False)
               for path in _plain_files(containers) if path.name.endswith(".QQ")]
    return client.gather(futures)


def main(arguments: list) -> int:
    if len(arguments) not in (3, 4) or arguments[0] not in ("compress", "restore"):
        print(__doc__, file=sys.stderr)
        return 2
    from dask.distributed import Client, LocalCluster

    mode, source, target = arguments[0], Path(arguments[1]), Path(arguments[2])
    if len(arguments) == 4:
        client = Client(arguments[3])
    else:
        client = Client(LocalCluster(n_workers=2, threads_per_worker=1, processes=True))
    with client:
        work = compress_folder if mode == "compress" else restore_folder
        for result in work(client, source, target):
            print(*result, sep="\t")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
