#!/usr/bin/env python3
"""Writes a server session: a model of K processes over N clocks, each
process waiting in its initial location for a window 1 <= x - y <= 3 on its
own pair of clocks, and a getTransitions request for a state in which every
clock lies anywhere in [0, 10] independently of the others (a state no run
reaches: every clock difference is free). Each process's deadlocked part is
two zones (x - y < 1, x - y > 3), so the state's is 2^K zones.

    forged-deadlock-state.py N K [reachable | dense B] | /usr/bin/time -v kelvor-server

With "reachable" the state is the delayed initial zone instead (all clocks
equal), which a search reaches. With "dense B" every pair of clocks is also
bounded, x - y <= B for all x, y: a zone whose minimal graph keeps every
clock difference (N * (N - 1) constraints for B = 5 and bounds in [0, 10]).
"""
import sys


def main():
    clocks, processes = int(sys.argv[1]), int(sys.argv[2])
    mode = sys.argv[3] if len(sys.argv) > 3 else ""
    reachable = mode == "reachable"
    dense = int(sys.argv[4]) if mode == "dense" else None
    if 2 * processes > clocks:
        sys.exit("needs two clocks per process")
    templates = []
    for p in range(processes):
        x, y = 2 * p, 2 * p + 1
        templates.append(
            f'<template><name>P{p}</name><location id="a{p}"><name>A</name></location>'
            f'<location id="b{p}"><name>B</name></location><init ref="a{p}"/>'
            f'<transition><source ref="a{p}"/><target ref="b{p}"/>'
            f'<label kind="guard">1 &lt;= c[{x}] - c[{y}] &amp;&amp; c[{x}] - c[{y}] &lt;= 3</label>'
            f'</transition></template>')
    system = ", ".join(f"P{p}" for p in range(processes))
    out = sys.stdout
    out.write("newXMLSystem2\n")
    out.write('<?xml version="1.0" encoding="utf-8"?>\n')
    out.write(f"<nta><declaration>clock c[{clocks}];</declaration>{''.join(templates)}"
              f"<system>system {system};</system></nta>\n.\n")
    out.write("getTransitions\n")
    out.write("0\n" * processes + ".\n")
    # Constraints i, j, wire bound: x_i - x_j <= c is sent as 2c, < c as 2c+1.
    for i in range(1, clocks + 1):
        if reachable:
            if i > 1:
                out.write(f"{i}\n1\n0\n.\n{1}\n{i}\n0\n.\n")
            else:
                out.write(f"0\n{i}\n0\n.\n")
        else:
            out.write(f"{i}\n0\n20\n.\n0\n{i}\n0\n.\n")
            if dense is not None:
                for j in range(1, clocks + 1):
                    if j != i:
                        out.write(f"{i}\n{j}\n{2 * dense}\n.\n")
    out.write(".\n.\n")
    out.write("quit\n")


main()
