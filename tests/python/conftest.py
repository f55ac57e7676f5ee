import pytest


class Sent:
    """Records the custom messages a widget sends to the browser."""

    def __init__(self, widget):
        self.messages = []
        original = widget.comm.send

        def send(data=None, buffers=None, **kwargs):
            if isinstance(data, dict) and data.get("method") == "custom":
                self.messages.append((data["content"], buffers))
            return original(data=data, buffers=buffers, **kwargs)

        widget.comm.send = send


@pytest.fixture
def sent():
    return Sent


def browser_message(widget, content, buffers=None):
    """Feeds a custom message from the browser to the widget, as the comm does."""
    widget._handle_custom_msg(content, buffers)
