// placeholder, replaced as the tool lands
