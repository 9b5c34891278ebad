// Keeps a unit library buildable while its folder holds headers only.
