"""The options of how a picture is drawn, defined once: the keyword set,
the table the command line's options come from, and the records and
constructors that take them, kept in agreement."""

import inspect
import re
from pathlib import Path

import pytest

import zorvane_picture
from zorvane_picture import Picture, prepare
from zorvane_picture.options import PICTURE_OPTIONS, Options, PictureKeywords, PictureOption, spelled_out
from zorvane_picture.request import Request
from zorvane_picture.viewer import main as viewer
from zorvane_picture.widget.picture_widget import PictureWidget

NAMES = [option.name for option in PICTURE_OPTIONS]
CONSTRUCTORS = {"prepare": prepare, "Picture": Picture, "PictureWidget": PictureWidget}
PACKAGE = Path(zorvane_picture.__file__).parent


def flag_of(option):
    return "--" + option.name.replace("_", "-")


def parser_actions():
    return {action.dest: action for action in viewer.parser()._actions}


def test_the_keyword_set_and_the_table_name_the_same_options_in_one_order():
    assert list(PictureKeywords.__annotations__) == NAMES


def test_every_option_is_a_field_of_options_or_of_the_request():
    fields = set(Options._fields) | set(Request._fields)
    assert set(NAMES) <= fields
    assert set(Options._fields) <= set(NAMES), "each of Options is a picture keyword"


@pytest.mark.parametrize("constructor", CONSTRUCTORS, ids=str)
@pytest.mark.parametrize("option", PICTURE_OPTIONS, ids=lambda option: option.name)
def test_each_constructor_shows_each_option_with_its_type_and_default(constructor, option):
    parameter = inspect.signature(CONSTRUCTORS[constructor]).parameters[option.name]
    assert parameter.kind == inspect.Parameter.KEYWORD_ONLY
    assert parameter.default == option.default
    assert parameter.annotation == PictureKeywords.__annotations__[option.name].__forward_arg__


@pytest.mark.parametrize("option", PICTURE_OPTIONS, ids=lambda option: option.name)
def test_the_command_line_has_each_option_with_its_default_and_choices(option):
    action = parser_actions()[option.name]
    assert action.option_strings == [flag_of(option)]
    assert action.default == option.default
    assert action.choices == option.choices
    assert action.help == option.help


CHOICES = [(option, choice) for option in PICTURE_OPTIONS for choice in option.choices or ()]


@pytest.mark.parametrize(("option", "choice"), CHOICES, ids=lambda case: getattr(case, "name", case))
def test_each_choice_is_taken_alike_by_the_command_line_and_by_options(option, choice):
    arguments = viewer.parse_arguments([flag_of(option), choice, "picture.png"])
    assert getattr(arguments, option.name) == choice
    assert getattr(Options.of(**{option.name: choice}), option.name) == choice


@pytest.mark.parametrize("option", [option for option in PICTURE_OPTIONS if option.choices], ids=lambda o: o.name)
def test_a_value_outside_the_choices_is_refused_by_both(option, capsys):
    with pytest.raises(SystemExit):
        viewer.parse_arguments([flag_of(option), "sometimes", "picture.png"])
    assert f"argument {flag_of(option)}: invalid choice: 'sometimes'" in capsys.readouterr().err
    with pytest.raises(ValueError, match=f"{option.name} must be one of {', '.join(option.choices)}, not 'sometimes'"):
        Options.of(**{option.name: "sometimes"})


@pytest.mark.parametrize("constructor", CONSTRUCTORS, ids=str)
def test_a_misspelt_option_is_a_type_error_naming_it(constructor):
    with pytest.raises(TypeError, match="unexpected keyword argument 'colours'"):
        CONSTRUCTORS[constructor]("picture.png", colours=3)


# What each keyword becomes in the request that every entry point makes.
REQUESTS = [
    ({"colors": 8, "quantizer": "mediancut"}, {"options": Options(colors=8, quantizer="mediancut")}),
    ({"dither": True}, {"options": Options(dither="auto")}),
    ({"dither": False}, {"options": Options(dither="none")}),
    ({"resample": "nearest"}, {"options": Options(resample="nearest")}),
    ({"background": "#102030"}, {"options": Options(background=(16, 32, 48))}),
    ({"upscale": True}, {"upscale": True}),
    ({}, {}),
]


@pytest.mark.parametrize(("keywords", "changes"), REQUESTS)
def test_the_keywords_make_the_request(keywords, changes):
    assert Request.of(3, 4, **keywords) == Request(width=3, height=4).replace(**changes)


def test_an_option_added_to_the_table_reaches_the_command_line_and_the_signatures(monkeypatch):
    added = PictureOption("sharpen", 0.0, "sharpen edges by this much", metavar="AMOUNT", parse=float)
    monkeypatch.setattr(viewer, "PICTURE_OPTIONS", (*PICTURE_OPTIONS, added))
    arguments = viewer.parse_arguments(["--sharpen", "0.5", "picture.png"])
    assert arguments.sharpen == 0.5
    assert "--sharpen AMOUNT" in viewer.parser().format_help()

    monkeypatch.setattr("zorvane_picture.options.PICTURE_OPTIONS", (*PICTURE_OPTIONS, added))
    monkeypatch.setitem(PictureKeywords.__annotations__, "sharpen", "float")

    @spelled_out(after="height")
    def draw(source, width=None, height=None, *, loop=True, **options):
        return options

    assert list(inspect.signature(draw).parameters) == ["source", "width", "height", *NAMES, "sharpen", "loop"]
    assert str(inspect.signature(draw).parameters["sharpen"]) == "sharpen: 'float' = 0.0"


def _options_spelt(path):
    text = path.read_text()
    return {name for name in NAMES if re.search(rf"\b{name}\s*:[^=]", text)}


@pytest.mark.parametrize("path", sorted(PACKAGE.rglob("*.py")), ids=lambda path: str(path.relative_to(PACKAGE)))
def test_only_the_options_module_spells_the_option_list(path):
    # A module that takes each option by name would be one more file to
    # change for a new one: the constructors take the keyword set whole.
    if path.name == "options.py" and path.parent == PACKAGE:
        assert _options_spelt(path) == set(NAMES)
    else:
        assert len(_options_spelt(path)) <= len(NAMES) // 2, _options_spelt(path)
