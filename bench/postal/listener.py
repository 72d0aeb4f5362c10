#!/usr/bin/python3
"""Listens on the accessibility bus for the events a screen reader asks for, so that Qt's AT-SPI
bridge sends them (it sends nothing while nobody listens). Runs until killed."""
import pyatspi


def ignore(event):
    pass


pyatspi.Registry.registerEventListener(
    ignore,
    "object:children-changed",
    "object:state-changed",
    "object:property-change",
    "object:text-changed",
    "object:selection-changed",
    "object:active-descendant-changed",
    "focus:",
)
pyatspi.Registry.start()
