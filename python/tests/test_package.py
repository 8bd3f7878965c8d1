"""The package's face: its versions, its type stub and its documentation."""

import ast
import inspect
import os
from pathlib import Path

import tesserine


def test_versions():
    assert tesserine.__version__ == os.environ.get("TESSERINE_PROJECT_VERSION", tesserine.__version__)
    assert tesserine.library_version == tesserine.__version__


def stub_names() -> set:
    stub = Path(tesserine.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return names


def test_the_stub_names_every_public_name():
    assert (Path(tesserine.__file__).parent / "py.typed").exists()
    assert stub_names() == set(tesserine.__all__)


def public_calls():
    for name in tesserine.__all__:
        value = getattr(tesserine, name)
        if callable(value):
            yield name, value
        if inspect.isclass(value):
            for member, attribute in vars(value).items():
                if not member.startswith("_") or member in ("__init__", "__getitem__"):
                    yield f"{name}.{member}", attribute


def test_every_call_has_a_docstring():
    undocumented = [name for name, call in public_calls()
                    if not (getattr(call, "__doc__", None) or "").strip()]
    assert not undocumented
