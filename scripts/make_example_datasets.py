"""Writes the package's two sample datasets, frondwise/datasets/titanic.csv and
frondwise/datasets/sales.csv, from a fixed seed.

The data are made up. Python's random.Random with a fixed seed gives the same
numbers on every Python version, and the csv module writes the same bytes, so
running this script again reproduces the committed files exactly:

    python scripts/make_example_datasets.py [folder]
"""

import csv
import math
import os
import random
import sys

SEED = 20261213
PASSENGERS = 850
MONTHS = 48
FIRST_YEAR = 2021
PRODUCTS = ["Apples", "Bread", "Cheese", "Dates", "Eggs"]

SURNAMES = [
    "Abbott", "Baker", "Carter", "Dawson", "Ellis", "Fischer", "Garcia", "Hansen", "Ivanova",
    "Jensen", "Keller", "Larsen", "Moreau", "Nilsson", "O'Brien", "Petrov", "Quinn", "Rossi",
    "Schmidt", "Turner", "Underwood", "Vogel", "Walsh", "Young", "Zeller", "Brennan", "Costa",
    "Duval", "Eriksen", "Fontaine",
]
MALE_NAMES = ["John", "William", "James", "Karl", "Pierre", "Luigi", "Sven", "Patrick",
              "Anton", "Hugo", "Oscar", "Thomas", "Edward", "Nils", "Ivan"]
FEMALE_NAMES = ["Mary", "Anna", "Elizabeth", "Maria", "Helga", "Claire", "Rosa", "Ingrid",
                "Margaret", "Alice", "Sofia", "Edith", "Agnes", "Olga", "Nora"]
PORTS = ["S", "C", "Q"]
DECKS = "ABCDEF"
TICKET_PREFIXES = ["", "", "", "PC ", "A/5 ", "C.A. ", "SOTON/O.Q. ", "W./C. "]


def titanic_rows(rng):
    header = ["passenger_id", "survived", "pclass", "name", "sex", "age", "siblings_spouses",
              "parents_children", "ticket", "fare", "cabin", "embarked"]
    rows = [header]
    for passenger_id in range(1, PASSENGERS + 1):
        pclass = rng.choices([1, 2, 3], weights=[24, 21, 55])[0]
        sex = rng.choice(["male", "female"]) if rng.random() < 0.7 else "female"
        age = rng.randint(1, 75) if rng.random() > 0.2 else None
        child = age is not None and age < 14
        if sex == "male":
            title = "Master" if child else "Mr"
            given = rng.choice(MALE_NAMES)
        else:
            title = "Miss" if child or rng.random() < 0.4 else "Mrs"
            given = rng.choice(FEMALE_NAMES)
        name = f"{rng.choice(SURNAMES)}, {title}. {given}"
        chance = {1: 0.6, 2: 0.45, 3: 0.25}[pclass] + (0.35 if sex == "female" else 0.0)
        survived = 1 if rng.random() < min(chance, 0.95) else 0
        siblings = rng.choices([0, 1, 2, 3], weights=[68, 23, 6, 3])[0]
        parents = rng.choices([0, 1, 2], weights=[76, 14, 10])[0]
        base = {1: 60.0, 2: 20.0, 3: 8.0}[pclass]
        fare = round(base * (0.6 + rng.random() * 1.8), 4)
        ticket = rng.choice(TICKET_PREFIXES) + str(rng.randint(1000, 399999))
        if rng.random() < 0.08:
            # Some tickets were typed with blanks around them.
            ticket = " " * rng.randint(1, 2) + ticket + " " * rng.randint(0, 2)
        cabin = ""
        if rng.random() < (0.7 if pclass == 1 else 0.05):
            cabin = f"{rng.choice(DECKS)}{rng.randint(1, 120)}"
        port = "" if rng.random() < 0.01 else rng.choices(PORTS, weights=[72, 19, 9])[0]
        rows.append([passenger_id, survived, pclass, name, sex, "" if age is None else age,
                     siblings, parents, ticket, f"{fare:.4f}", cabin, port])
    return rows


def sales_rows(rng):
    rows = [["date", "product", "sales"]]
    levels = {product: rng.randint(80, 400) for product in PRODUCTS}
    for month in range(MONTHS):
        year, month_of_year = FIRST_YEAR + month // 12, month % 12 + 1
        for product in PRODUCTS:
            trend = 1 + 0.01 * month
            season = 1 + 0.25 * math.sin(2 * math.pi * (month_of_year - 3) / 12)
            noise = rng.gauss(1.0, 0.05)
            sales = int(round(levels[product] * trend * season * noise))
            rows.append([f"{year:04d}-{month_of_year:02d}-01", product, sales])
    return rows


def write(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as out:
        csv.writer(out, lineterminator="\n").writerows(rows)


def main(folder):
    rng = random.Random(SEED)
    write(os.path.join(folder, "titanic.csv"), titanic_rows(rng))
    write(os.path.join(folder, "sales.csv"), sales_rows(rng))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "frondwise", "datasets"))
