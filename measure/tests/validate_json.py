#!/usr/bin/env python3
"""Validates JSON documents against a JSON Schema with an outside validator.

Usage: validate_json.py SCHEMA DOCUMENT...
Exit status 0 when the schema is well formed and every document is valid; 1 otherwise, with one
line per problem on standard output.
"""
import json
import sys

import jsonschema


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.Draft202012Validator
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    problems = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for error in validator.iter_errors(document):
            problems += 1
            print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
