"""The message dialog of a save that failed, in the dialog look "letter" of
the start-up table, with the names of what each file keeps."""

SAVED_DATA = {"players": "the players", "settings": "the settings", "game": "the game",
              "statistics": "the statistics", "results": "the best results"}


def add(fx):
    s = "menu/save-failed"
    fx.node(s, type="letter")
    fx.node(s + "/text", position=(0, 60))
    fx.text_attrs(s, title="Not saved", text="Could not save %what% (%file%): %why%")
    fx.node(s + "/ok", position=(140, 150), type="box", text_path="ok")
    for name, text in SAVED_DATA.items():
        fx.text(s + "/" + name, text)
    fx.text(s + "/link-to-nothing", "it links to %target%, where nothing is")
