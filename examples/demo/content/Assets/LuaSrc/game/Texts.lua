-- The game's texts, by key.
return {
  heroName = "Captain Nexil",
  welcome = "Welcome aboard, %s!",
}
